// TEditX: caption label, inside button, inside help, typed-character rules, colours.
#include "controls/TEditX.h"

#include "platform/Variant.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

namespace {

constexpr QChar kBackspace(0x08);
constexpr QChar kEnter(0x0D);

// The style of a password field: every character drawn as the field's PasswordChar, at
// once (no delay showing the last typed character).
class PasswordCharStyle : public QProxyStyle {
public:
    explicit PasswordCharStyle(QChar ch)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), m_ch(ch)
    {
    }
    void SetChar(QChar ch) { m_ch = ch; }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_ch.unicode();
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    QChar m_ch;
};

bool IsDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

// The character a key press types, as the field's rules see it: Enter, Backspace, the
// control character of a Ctrl+letter chord, or printable text. Null for keys that type
// nothing (arrows, Delete, Tab, Escape …), which pass to the edit unchanged.
QString TypedText(const QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return QString(kEnter);
    if (key == Qt::Key_Backspace)
        return QString(kBackspace);
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(char16_t(key - Qt::Key_A + 1)));
    const QString text = event->text();
    if (text.isEmpty())
        return {};
    for (QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return {};
    return text;
}

} // namespace

bool PermissionAllows(TPermission permission, QChar ch, const QString& text)
{
    if (ch == kBackspace || ch == kEnter)
        return true;
    switch (permission) {
    case TPermission::None:
    case TPermission::NoWrite:
        return true;
    case TPermission::OnlyNumbers:
        if (ch == u',' || ch == u'.')
            return !text.contains(ch);
        if (ch == u'-')
            return text.isEmpty();
        return IsDigit(ch);
    case TPermission::OnlyHex:
        return IsDigit(ch) || (ch >= u'A' && ch <= u'F') || (ch >= u'a' && ch <= u'f');
    case TPermission::WithoutNumbers:
        return !IsDigit(ch);
    case TPermission::OnlyInteger:
        if (ch == u'-')
            return text.isEmpty();
        return IsDigit(ch);
    }
    return true;
}

QColor ColorToQColor(TColor color, const QPalette& palette)
{
    if (!IsSystemColor(color)) {
        if (color == clNone || color == clDefault)
            return palette.color(QPalette::Base);
        const unsigned bgr = unsigned(color);
        return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
    }
    switch (color) {
    case clWindow: return palette.color(QPalette::Base);
    case clWindowText: return palette.color(QPalette::Text);
    case clBtnFace: return palette.color(QPalette::Button);
    case clBtnText: return palette.color(QPalette::ButtonText);
    case clHighlight: return palette.color(QPalette::Highlight);
    case clHighlightText: return palette.color(QPalette::HighlightedText);
    case clGrayText: return palette.color(QPalette::Disabled, QPalette::Text);
    case clInfoBk: return palette.color(QPalette::ToolTipBase);
    case clInfoText: return palette.color(QPalette::ToolTipText);
    case clBtnShadow: return palette.color(QPalette::Dark);
    case clBtnHighlight: return palette.color(QPalette::Light);
    case cl3DDkShadow: return palette.color(QPalette::Shadow);
    case cl3DLight: return palette.color(QPalette::Midlight);
    case clWindowFrame: return palette.color(QPalette::Shadow);
    case clMenuText:
    case clCaptionText:
    case clInactiveCaptionText: return palette.color(QPalette::WindowText);
    default: return palette.color(QPalette::Window);
    }
}

TBoundLabel::TBoundLabel(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("CaptionLabel"));
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false); // transparent
}

QSize TBoundLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    return fontMetrics().size(Qt::TextShowMnemonic, text()) + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TBoundLabel::AdjustToText()
{
    resize(sizeHint());
}

void TBoundLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextShowMnemonic | Qt::TextSingleLine, text());
}

TEditX::TEditX(QWidget* parent) : QLineEdit(parent), m_insideHelpFont(QStringLiteral("Arial"))
{
    // Arial in the field's own size.
    if (font().pixelSize() > 0)
        m_insideHelpFont.setPixelSize(font().pixelSize());
    else
        m_insideHelpFont.setPointSizeF(font().pointSizeF());
    setMouseTracking(true); // BtnHot follows the pointer without a pressed button
    ApplyBackground(m_color);
}

TEditX::~TEditX()
{
    // The label lives in our parent, which would otherwise keep it after we are gone.
    delete m_label.data();
}

void TEditX::setVisible(bool visible)
{
    QLineEdit::setVisible(visible);
    if (m_label)
        m_label->setVisible(visible);
}

void TEditX::SetPasswordChar(QChar ch)
{
    if (ch == m_passwordChar)
        return;
    m_passwordChar = ch;
    if (ch.isNull()) {
        setEchoMode(Normal);
        setStyle(nullptr);
        delete m_passwordStyle;
        m_passwordStyle = nullptr;
    } else {
        if (!m_passwordStyle) {
            auto* style = new PasswordCharStyle(ch);
            style->setParent(this);
            m_passwordStyle = style;
            setStyle(style);
        } else {
            static_cast<PasswordCharStyle*>(m_passwordStyle)->SetChar(ch);
        }
        // The edit asks the style for the character when its echo mode changes.
        setEchoMode(Normal);
        setEchoMode(Password);
    }
    ApplyButtonMargin();
}

void TEditX::SetAlignment(TAlignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    const Qt::Alignment horizontal = alignment == taRightJustify ? Qt::AlignRight
                                     : alignment == taCenter     ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
    setAlignment(horizontal | Qt::AlignVCenter);
}

void TEditX::SetInsideHelpText(const QString& text)
{
    m_insideHelpText = text;
    update();
}

void TEditX::SetInsideHelpActive(bool active)
{
    m_insideHelpActive = active;
    update();
}

void TEditX::SetInsideHelpFont(const QFont& font)
{
    m_insideHelpFont = font;
    update();
}

void TEditX::SetInsideHelpFontColor(TColor color)
{
    m_insideHelpColor = color;
    update();
}

void TEditX::SetCaption(const QString& caption)
{
    m_caption = caption;
    if (caption.isEmpty()) {
        delete m_label.data();
        return;
    }
    if (!m_label) {
        m_label = new TBoundLabel(parentWidget());
        m_label->resize(65, 17);
        PlaceLabel();
        const bool explicitlyHidden = testAttribute(Qt::WA_WState_ExplicitShowHide) && isHidden();
        if (parentWidget())
            m_label->setVisible(!explicitlyHidden);
    }
    // Only the text changes here: the label is placed again on the field's next move.
    m_label->setText(caption);
    m_label->AdjustToText();
}

void TEditX::PlaceLabel()
{
    if (!m_label)
        return;
    const QRect field = geometry();
    const int w = m_label->width();
    const int h = m_label->height();
    const int s = m_labelSpacing;
    QPoint at;
    switch (m_labelPosition) {
    case lpAbove: at = {field.left(), field.top() - h - s}; break;
    case lpBelow: at = {field.left(), field.top() + field.height() + s}; break;
    case lpLeft: at = {field.left() - w - s, field.top() + (field.height() - h) / 2}; break;
    case lpRight: at = {field.left() + field.width() + s, field.top() + (field.height() - h) / 2}; break;
    }
    m_label->move(at);
}

void TEditX::SetLabelSpacing(int spacing)
{
    m_labelSpacing = spacing;
    PlaceLabel();
}

void TEditX::SetLabelPosition(TLabelPosition position)
{
    if (!m_label)
        return; // not even stored: a later caption places its label by the old value
    m_labelPosition = position;
    PlaceLabel();
}

void TEditX::ApplyBackground(TColor color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, ColorToQColor(color, QApplication::palette()));
    setPalette(p);
}

void TEditX::SetColor(TColor color)
{
    m_color = color;
    ApplyBackground(color);
}

void TEditX::SetColorDis(TColor color)
{
    m_colorDis = color;
    ApplyBackground(isEnabled() ? m_color : m_colorDis);
}

void TEditX::SetColorReadOnly(TColor color)
{
    m_colorReadOnly = color;
    ApplyBackground(isReadOnly() ? m_colorReadOnly : m_color);
}

void TEditX::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        ApplyBackground(isEnabled() ? m_color : m_colorDis);
        break;
    case QEvent::ReadOnlyChange:
        ApplyBackground(isReadOnly() ? m_colorReadOnly : m_color);
        break;
    case QEvent::FontChange:
        if (m_hasButton) {
            UpdateBtnRect();
            update();
        }
        break;
    default:
        break;
    }
}

void TEditX::SetHasButton(bool has)
{
    m_hasButton = has;
    ApplyButtonMargin();
    UpdateBtnRect();
    update();
}

void TEditX::SetBtnCaption(const QString& caption)
{
    if (caption == m_btnCaption)
        return;
    m_btnCaption = caption;
    update();
}

void TEditX::SetButtonWidth(int width)
{
    if (!m_hasButton || width == m_buttonWidth)
        return;
    m_buttonWidth = width;
    ApplyButtonMargin();
    UpdateBtnRect();
    update();
}

void TEditX::ApplyButtonMargin()
{
    setTextMargins(0, 0, m_hasButton ? m_buttonWidth : 0, 0);
}

QRect TEditX::ClientRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
}

void TEditX::UpdateBtnRect()
{
    const QRect client = ClientRect();
    m_btnRect = QRect(client.left() + client.width() - m_buttonWidth, client.top(), m_buttonWidth, client.height());
}

bool TEditX::InButtonZone(const QPoint& pos) const
{
    const QRect client = ClientRect();
    return m_hasButton && pos.x() >= client.left() + client.width() - m_buttonWidth;
}

bool TEditX::ButtonUsable() const
{
    return m_btnControl == bcSelf ? m_btnEnabled : !isReadOnly();
}

int TEditX::CaretPos() const
{
    // One line only: the start of the caret's line is always 0.
    return hasSelectedText() ? selectionEnd() : cursorPosition();
}

double TEditX::ValDouble() const
{
    QString text = this->text().trimmed();
    const QString point = m_separator.isNull() ? QLocale().decimalPoint() : QString(m_separator);
    if (point != QStringLiteral(".")) {
        if (text.contains(u'.'))
            return 0; // only the one separator is a decimal separator
        text.replace(point, QStringLiteral("."));
    }
    // Neither separator ever groups thousands: "1,500" is no number here.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text, &ok);
    return ok ? value : 0;
}

void TEditX::SetValDouble(double value)
{
    setText(Variant(value).ToText());
}

void TEditX::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    const QRect client = ClientRect();
    if (text().isEmpty() && m_insideHelpActive && !m_insideHelpText.isEmpty()) {
        painter.setFont(m_insideHelpFont);
        const QFontMetrics metrics(m_insideHelpFont);
        const QRect area(client.topLeft() + QPoint(2, 2),
                         QSize(metrics.horizontalAdvance(m_insideHelpText), metrics.height()));
        painter.fillRect(area, ColorToQColor(isEnabled() ? m_color : m_colorDis, QApplication::palette()));
        painter.setPen(ColorToQColor(m_insideHelpColor, QApplication::palette()));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_insideHelpText);
    }
    if (m_hasButton) {
        UpdateBtnRect();
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = m_btnRect;
        // The same look whether the button is usable or not.
        option.state |= QStyle::State_Enabled;
        option.state |= (m_btnPressed && m_btnHot) ? QStyle::State_Sunken : QStyle::State_Raised;
        option.state &= ~QStyle::State_HasFocus;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        painter.setFont(font());
        painter.setPen(QApplication::palette().color(QPalette::Active, QPalette::ButtonText));
        painter.drawText(m_btnRect, Qt::AlignCenter | Qt::TextSingleLine, m_btnCaption);
    }
}

void TEditX::SetReadOnly(bool readOnly)
{
    setReadOnly(readOnly);
    // Also when the state stays: the write decides the background.
    ApplyBackground(readOnly ? m_colorReadOnly : m_color);
}

bool TEditX::OpensButton(const QKeyEvent* event)
{
    // As a combo box opens its list: F4, or Alt+Down.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_F4 && mods == Qt::NoModifier) ||
           (event->key() == Qt::Key_Down && mods == Qt::AltModifier);
}

QString TEditX::FilterTyped(const QString& typed)
{
    QString accepted;
    for (QChar ch : typed) {
        // Each character as if typed on its own, after the ones before it.
        if (m_permission != TPermission::None && !PermissionAllows(m_permission, ch, text() + accepted))
            continue;
        if (OnKeyPress) {
            OnKeyPress(this, ch);
            if (ch.isNull())
                continue;
        }
        if (!m_separator.isNull() && (ch == u',' || ch == u'.'))
            ch = m_separator;
        if (ch.unicode() >= 0x20)
            accepted += ch;
    }
    return accepted;
}

void TEditX::inputMethodEvent(QInputMethodEvent* event)
{
    // Text composed through an input method (dead keys, compose) obeys the same rules as
    // typed keys; what is still being composed is only shown.
    const QString committed = event->commitString();
    if (committed.isEmpty() || (m_permission == TPermission::None && !OnKeyPress && m_separator.isNull())) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    const QString accepted = FilterTyped(committed);
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(accepted, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->accept();
}

void TEditX::keyPressEvent(QKeyEvent* event)
{
    if (m_hasButton && OpensButton(event)) {
        event->accept();
        if (ButtonUsable() && OnButtonClick)
            OnButtonClick(this);
        return;
    }
    const QString typed = TypedText(event);
    if (typed.isEmpty()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // 1. Restriction, against the whole current text (the selection does not count).
    QString result = typed;
    if (m_permission != TPermission::None)
        for (QChar ch : typed)
            if (!PermissionAllows(m_permission, ch, text()))
                result.clear();
    // 2. The key-press event sees (and may change) a single character.
    if (OnKeyPress && result.size() <= 1) {
        QChar key = result.isEmpty() ? QChar() : result.at(0);
        OnKeyPress(this, key);
        result = key.isNull() ? QString() : QString(key);
    }
    // 3. Enter moves the focus on.
    if (m_tabOnEnter && result == QString(kEnter) && window() != this) {
        if (m_nextFocus && m_nextFocus->isEnabled()) {
            m_nextFocus->setFocus(Qt::TabFocusReason);
        } else {
            const bool back = event->modifiers() & Qt::ShiftModifier;
            QMetaObject::invokeMethod(
                this, [this, back] { focusNextPrevChild(!back); }, Qt::QueuedConnection);
        }
        result.clear();
    }
    // 4. Enter is dropped unless line breaks are allowed.
    if (result == QString(kEnter) && !m_crlfInput)
        result.clear();
    // 5. The decimal separator.
    if (!m_separator.isNull() && result.size() == 1 && (result.at(0) == u',' || result.at(0) == u'.'))
        result = QString(m_separator);

    if (result.isEmpty()) {
        event->accept(); // dropped: neither the edit nor the window sees it
        return;
    }
    if (result == typed) {
        // Also Enter with CRLFinput: a single line has no line break to insert, so Enter
        // does what it does in any line edit (returnPressed, then the window's default
        // button).
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (result == QString(kBackspace))
        backspace();
    else if (!isReadOnly() && result.at(0).unicode() >= 0x20)
        insert(result);
}

void TEditX::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier)) {
        // Alt held: the whole field is a handle that moves it.
        m_dragging = true;
        m_dragStart = event->globalPosition().toPoint();
        return;
    }
    if (event->button() == Qt::LeftButton && InButtonZone(event->position().toPoint()) && ButtonUsable()) {
        m_btnPressed = true;
        m_btnHot = m_btnRect.contains(event->position().toPoint());
        update(); // the mouse stays ours until release (Qt's implicit grab)
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TEditX::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier)) {
        mousePressEvent(event); // the second press of a drag
        return;
    }
    // The first click of a double click has clicked the button already; the second
    // press (delivered just before this) is neither a second click nor a press in the
    // text.
    if (event->button() == Qt::LeftButton && InButtonZone(event->position().toPoint()) && ButtonUsable()) {
        if (m_btnPressed) {
            m_btnPressed = false;
            update(m_btnRect);
        }
        event->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void TEditX::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        const QPoint now = event->globalPosition().toPoint();
        move(pos() + now - m_dragStart);
        m_dragStart = now;
        return;
    }
    // While the button is held the edit never saw the press, so it must not select.
    if (!m_btnPressed)
        QLineEdit::mouseMoveEvent(event);
    if (!m_hasButton)
        return;
    const QPoint pos = event->position().toPoint();
    if (InButtonZone(pos)) {
        setCursor(Qt::ArrowCursor);
        if (!m_btnHot && m_btnRect.contains(pos)) {
            m_btnHot = true;
            if (m_btnPressed)
                update(m_btnRect);
        }
    } else {
        setCursor(Qt::IBeamCursor);
        if (m_btnHot) {
            m_btnHot = false;
            if (m_btnPressed)
                update(m_btnRect);
        }
    }
}

void TEditX::leaveEvent(QEvent* event)
{
    QLineEdit::leaveEvent(event);
    if (m_btnHot) {
        m_btnHot = false;
        if (m_btnPressed)
            update(m_btnRect);
    }
}

void TEditX::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        return;
    }
    if (m_btnPressed && event->button() == Qt::LeftButton) {
        m_btnPressed = false;
        update(m_btnRect);
        // Where the pointer is now: left and top inclusive, right and bottom exclusive.
        if (m_btnRect.contains(event->position().toPoint()) && ButtonUsable() && OnButtonClick)
            OnButtonClick(this);
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TEditX::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    repaint();
}

void TEditX::moveEvent(QMoveEvent* event)
{
    QLineEdit::moveEvent(event);
    PlaceLabel();
}

void TEditX::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    UpdateBtnRect();
    PlaceLabel();
}
