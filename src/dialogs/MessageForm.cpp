// TMessageForm: builds the standard message dialog with fixed geometry.
#include "dialogs/MessageForm.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

namespace {

// Indexed by button kind, so the order must follow TMsgDlgBtn: mbRetry is 5 and finds "&Retry". A
// kind added to the enum needs an entry here and in ModalResultOf.
const char* const kStandardCaptions[] = {"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All",
                                         "N&o to All", "Yes to &All", "&Help"};
constexpr int kMinButtonWidth = 75;
constexpr int kIconSize = 32;

QStyle::StandardPixmap IconOf(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    case mtCustom: break;
    }
    return QStyle::SP_CustomBase;
}

} // namespace

// "&&" is parked as \x01 while the single ampersands go, then comes back as one "&". So "N&o to
// All" gives "No to All" and "A && B" gives "A & B"; removing "&" first would lose both.
QString CaptionText(QString caption)
{
    return caption.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&')).replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

int ModalResultOf(TMsgDlgBtn kind)
{
    // In the order of the button kinds, not of the results: mbYes is 0 and gives mrYes, which is
    // 6. The kind is used as the index unchecked, so it must lie between mbYes and mbHelp.
    static const int results[] = {mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone};
    return results[kind];
}

TMessageForm::TMessageForm(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_type(type)
{
    setWindowTitle(QApplication::applicationDisplayName());
    setObjectName(QStringLiteral("MessageForm"));
    const QFontMetrics metrics(font());

    // Left edge of the text: 12 without an icon, 12 + 32 + 12 = 56 with one.
    int left = kMargin;
    if (type != mtCustom) {
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("Image"));
        m_icon->setPixmap(style()->standardIcon(IconOf(type), nullptr, this).pixmap(kIconSize, kIconSize));
        m_icon->setGeometry(kMargin, kMargin, kIconSize, kIconSize);
        left += kIconSize + kMargin;
    }
    const QScreen* screen = QApplication::primaryScreen();
    const int maxTextWidth = screen ? screen->availableGeometry().width() / 2 : 480;
    // Room left for the text when the title bar, the margins and the buttons are on the
    // screen too.
    const int maxTextHeight = std::max(metrics.height(), (screen ? screen->availableGeometry().height() : 480) - 160);
    // The height of 100000 leaves the wrapping to the width alone. A single long word without a
    // break can still come out wider than maxTextWidth, which the scroll area below takes care of.
    const QRect textRect = metrics.boundingRect(QRect(0, 0, maxTextWidth, 100000), Qt::TextWordWrap | Qt::AlignLeft, message);
    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("Message"));
    // Messages carry outside text (database errors, file names): shown as it is, never
    // read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    // An empty message still gets the height of one line, so the layout below holds without text.
    const QSize textSize(textRect.width() + 2, std::max(textRect.height(), metrics.height()));
    m_message->setGeometry(left, kMargin, textSize.width(), textSize.height());
    // A text longer than the screen (a long error output) scrolls inside the box, so its
    // buttons stay on the screen.
    QWidget* textArea = m_message;
    if (textSize.width() > maxTextWidth || textSize.height() > maxTextHeight) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("MessageScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setBackgroundRole(QPalette::Window);
        // The scroll area is not set to resize its widget, so the label keeps its full size and
        // the scroll bars cover the rest. From setWidget on the label is a child of the scroll
        // area, which is why the layout below measures textArea and not m_message.
        m_message->resize(textSize);
        scroll->setWidget(m_message);
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // Room for the vertical bar is added in both cases; room for the horizontal one only when
        // the text is too wide.
        scroll->setGeometry(left, kMargin, std::min(textSize.width(), maxTextWidth) + bar,
                            std::min(textSize.height(), maxTextHeight) + (textSize.width() > maxTextWidth ? bar : 0));
        textArea = scroll;
    }

    int buttonWidth = kMinButtonWidth;
    int count = 0;
    for (int kind = mbYes; kind <= mbHelp; ++kind)
        if (buttons & (1u << kind)) {
            // Measured without the mnemonic's ampersand, which is not drawn. The widest standard
            // caption sets the width of all buttons, at least 75.
            buttonWidth = std::max(buttonWidth, metrics.horizontalAdvance(CaptionText(QString::fromLatin1(kStandardCaptions[kind]))) + 8);
            ++count;
        }
    // Two buttons of 75 make a row of 156. Without buttons the max keeps the row at 0 instead of
    // minus one spacing.
    const int rowWidth = count * buttonWidth + std::max(count - 1, 0) * kButtonSpacing;
    const int contentWidth = std::max(left + textArea->width(), kMargin + rowWidth) + kMargin;
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 in the next line. With a
    // one-line text beside the icon, bottom is 43, the buttons start at 60 and the dialog is 60 +
    // 25 + 12 = 97 high.
    const int textBottom = std::max(textArea->geometry().bottom(), m_icon ? m_icon->geometry().bottom() : 0);
    const int buttonTop = textBottom + 1 + kMargin + 4;

    int x = (contentWidth - rowWidth) / 2;
    for (int kind = mbYes; kind <= mbHelp; ++kind) {
        if (!(buttons & (1u << kind)))
            continue;
        auto* button = new QPushButton(QString::fromLatin1(kStandardCaptions[kind]), this);
        button->setObjectName(QStringLiteral("Button%1").arg(kind));
        button->setGeometry(x, buttonTop, buttonWidth, kButtonHeight);
        // Otherwise the button with the focus would take over the role of default button from the
        // one chosen below.
        button->setAutoDefault(false);
        const int result = ModalResultOf(static_cast<TMsgDlgBtn>(kind));
        // mbHelp has no result and gets no connection: its click is still signalled, but the
        // dialog stays open.
        if (result != mrNone)
            connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        // The first button in kind order answers the Enter key: Yes before No, OK before Cancel.
        if (m_buttons.isEmpty())
            button->setDefault(true);
        m_buttons.append(button);
        x += buttonWidth + kButtonSpacing;
    }
    setFixedSize(contentWidth, buttonTop + kButtonHeight + kMargin);
}
