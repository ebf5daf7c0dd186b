// TEditX: a single-line text field with a caption label, an inside button, inside help,
// input restrictions and per-state background colours.
#pragma once

#include "platform/TColor.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>

class QProxyStyle;

namespace EditXEnums {
Q_NAMESPACE

// Which characters may be typed; tested against the field's whole current text.
enum class TPermission : quint8 { None, NoWrite, OnlyNumbers, OnlyHex, WithoutNumbers, OnlyInteger };
Q_ENUM_NS(TPermission)

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
Q_ENUM_NS(TAlignment)

enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
Q_ENUM_NS(TLabelPosition)

// What decides whether the inside button can be used.
enum TBtnControl { bcReadOnly, bcSelf };
Q_ENUM_NS(TBtnControl)
} // namespace EditXEnums

using EditXEnums::TAlignment;
using EditXEnums::TBtnControl;
using EditXEnums::TLabelPosition;
using EditXEnums::TPermission;
using namespace EditXEnums;

// True when `ch` may be typed into a field holding `text` under `permission`
// (Backspace and Enter always may).
bool PermissionAllows(TPermission permission, QChar ch, const QString& text);

// The caption label of a TEditX. It shows an accelerator "&" underlined although it is
// nobody's buddy: the caption names the field, but neither the key nor a click on the
// label moves the focus.
class TBoundLabel : public QLabel {
    Q_OBJECT
public:
    explicit TBoundLabel(QWidget* parent);
    QSize sizeHint() const override;
    // Resizes the label to its text, as it does after every text change.
    void AdjustToText();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The text field of the control pack. The caption label is a sibling in the field's
// parent that the field creates, places and deletes.
//
//     auto* eHost = new TEditX(form);
//     eHost->SetCaption("Host:");              // label above, 3 pixels apart
//     eHost->setGeometry(9, 165, 157, 21);     // the label follows every move
class TEditX : public QLineEdit {
    Q_OBJECT
    // The platform edit's own names that the settings binding reaches.
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(QChar PasswordChar READ PasswordChar WRITE SetPasswordChar)
    // The field's own properties, in the order a window description applies them.
    Q_PROPERTY(EditXEnums::TAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(bool CRLFinput READ CRLFinput WRITE SetCRLFinput)
    Q_PROPERTY(QString InsideHelpText READ InsideHelpText WRITE SetInsideHelpText)
    Q_PROPERTY(bool InsideHelpActive READ InsideHelpActive WRITE SetInsideHelpActive)
    Q_PROPERTY(QFont InsideHelpFont READ InsideHelpFont WRITE SetInsideHelpFont)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QLabel* CaptionLabel READ CaptionLabel)
    Q_PROPERTY(Graphics::TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(Graphics::TColor ColorDis READ ColorDis WRITE SetColorDis)
    Q_PROPERTY(Graphics::TColor ColorReadOnly READ ColorReadOnly WRITE SetColorReadOnly)
    Q_PROPERTY(int LabelSpacing READ LabelSpacing WRITE SetLabelSpacing)
    Q_PROPERTY(EditXEnums::TLabelPosition LabelPosition READ LabelPosition WRITE SetLabelPosition)
    Q_PROPERTY(EditXEnums::TPermission Permission READ Permission WRITE SetPermission)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QChar Separator READ Separator WRITE SetSeparator)
    Q_PROPERTY(bool HasButton READ HasButton WRITE SetHasButton)
    Q_PROPERTY(QString BtnCaption READ BtnCaption WRITE SetBtnCaption)
    Q_PROPERTY(bool BtnEnabled READ BtnEnabled WRITE SetBtnEnabled)
    Q_PROPERTY(EditXEnums::TBtnControl BtnControl READ BtnControl WRITE SetBtnControl)
    Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE SetButtonWidth)
    Q_PROPERTY(bool TabOnEnter READ TabOnEnter WRITE SetTabOnEnter)
    Q_PROPERTY(int CaretPos READ CaretPos WRITE SetCaretPos)
    Q_PROPERTY(QWidget* NextFocus READ NextFocus WRITE SetNextFocus)
    Q_PROPERTY(double ValDouble READ ValDouble WRITE SetValDouble)

public:
    using NotifyEvent = std::function<void(TEditX* sender)>;
    using KeyPressEvent = std::function<void(TEditX* sender, QChar& key)>;

    explicit TEditX(QWidget* parent = nullptr);
    ~TEditX() override;

    // The label shows and hides with the field.
    void setVisible(bool visible) override;

    QChar PasswordChar() const { return m_passwordChar; }
    void SetPasswordChar(QChar ch);

    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    bool CRLFinput() const { return m_crlfInput; }
    void SetCRLFinput(bool on) { m_crlfInput = on; }
    const QString& InsideHelpText() const { return m_insideHelpText; }
    void SetInsideHelpText(const QString& text);
    bool InsideHelpActive() const { return m_insideHelpActive; }
    void SetInsideHelpActive(bool active);
    const QFont& InsideHelpFont() const { return m_insideHelpFont; }
    void SetInsideHelpFont(const QFont& font);
    // A font carries no colour here, so the inside help's colour is kept beside it.
    TColor InsideHelpFontColor() const { return m_insideHelpColor; }
    void SetInsideHelpFontColor(TColor color);
    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    QLabel* CaptionLabel() const { return m_label; }
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    TColor ColorDis() const { return m_colorDis; }
    void SetColorDis(TColor color);
    TColor ColorReadOnly() const { return m_colorReadOnly; }
    void SetColorReadOnly(TColor color);
    int LabelSpacing() const { return m_labelSpacing; }
    void SetLabelSpacing(int spacing);
    TLabelPosition LabelPosition() const { return m_labelPosition; }
    void SetLabelPosition(TLabelPosition position);
    TPermission Permission() const { return m_permission; }
    void SetPermission(TPermission permission) { m_permission = permission; }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly);
    QChar Separator() const { return m_separator; }
    void SetSeparator(QChar separator) { m_separator = separator; }
    bool HasButton() const { return m_hasButton; }
    void SetHasButton(bool has);
    const QString& BtnCaption() const { return m_btnCaption; }
    void SetBtnCaption(const QString& caption);
    bool BtnEnabled() const { return m_btnEnabled; }
    void SetBtnEnabled(bool enabled) { m_btnEnabled = enabled; }
    TBtnControl BtnControl() const { return m_btnControl; }
    void SetBtnControl(TBtnControl control) { m_btnControl = control; }
    int ButtonWidth() const { return m_buttonWidth; }
    void SetButtonWidth(int width);
    bool TabOnEnter() const { return m_tabOnEnter; }
    void SetTabOnEnter(bool on) { m_tabOnEnter = on; }
    int CaretPos() const;
    void SetCaretPos(int) {} // the caret is placed by the user, not by this property
    QWidget* NextFocus() const { return m_nextFocus; }
    void SetNextFocus(QWidget* control) { m_nextFocus = control; }
    double ValDouble() const;
    void SetValDouble(double value);

    NotifyEvent OnButtonClick;
    KeyPressEvent OnKeyPress;

    // The button's state, for painting and for tests.
    bool BtnPressed() const { return m_btnPressed; }
    bool BtnHot() const { return m_btnHot; }
    QRect BtnRect() const { return m_btnRect; }
    bool ButtonUsable() const;
    // The field's client area: inside the frame, where text and button are drawn.
    QRect ClientRect() const;

    // Places the label by LabelPosition and LabelSpacing; nothing without a label.
    void PlaceLabel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyBackground(TColor color);
    void ApplyButtonMargin();
    void UpdateBtnRect();
    bool InButtonZone(const QPoint& pos) const;
    // The keys that press the inside button from the keyboard.
    static bool OpensButton(const QKeyEvent* event);
    // The characters of `typed` that the field's rules let in, changed as they change
    // them (OnKeyPress, Separator).
    QString FilterTyped(const QString& typed);

    QChar m_passwordChar;
    QProxyStyle* m_passwordStyle = nullptr;
    TAlignment m_alignment = taLeftJustify;
    bool m_crlfInput = false;
    QString m_insideHelpText;
    bool m_insideHelpActive = false;
    QFont m_insideHelpFont;
    TColor m_insideHelpColor = clGray;
    QString m_caption;
    QPointer<TBoundLabel> m_label;
    TColor m_color = clWindow;
    TColor m_colorDis = clBtnFace;
    TColor m_colorReadOnly = clWindow;
    int m_labelSpacing = 3;
    TLabelPosition m_labelPosition = lpAbove;
    TPermission m_permission = TPermission::None;
    QChar m_separator;
    bool m_hasButton = false;
    QString m_btnCaption = QStringLiteral("...");
    bool m_btnEnabled = true;
    TBtnControl m_btnControl = bcReadOnly;
    int m_buttonWidth = 19;
    bool m_tabOnEnter = false;
    QPointer<QWidget> m_nextFocus;

    bool m_btnPressed = false;
    bool m_btnHot = false;
    QRect m_btnRect;
    // Alt held while pressing: the press drags the field instead.
    bool m_dragging = false;
    QPoint m_dragStart;
};

// The colour a TColor stands for, system colours taken from `palette`.
QColor ColorToQColor(TColor color, const QPalette& palette);
