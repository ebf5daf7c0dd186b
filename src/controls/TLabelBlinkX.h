// TLabelBlinkX: a label whose text blinks by turning its font colour into its background.
#pragma once

#include <QColor>
#include <QLabel>

class QTimer;

// Blinks once loaded: the code that builds a window sets the label's properties and
// then calls Loaded(), the moment a window description would have been read. A label
// that is never loaded never blinks.
//
//     auto* lInfo = new TLabelBlinkX(panel);
//     lInfo->setText("Probíhá zálohování...");
//     lInfo->Loaded();                       // blinks every 300 ms from now on
class TLabelBlinkX : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QColor FontColor READ FontColor WRITE SetFontColor)
    Q_PROPERTY(quint16 BlinkRate READ BlinkRate WRITE SetBlinkRate)

public:
    static constexpr quint16 kDefaultBlinkRate = 300;
    static constexpr quint16 kMinBlinkRate = 100;

    explicit TLabelBlinkX(QWidget* parent = nullptr);

    // The background colour, the one the hidden text is painted in.
    QColor Color() const;
    void SetColor(const QColor& color);
    QColor FontColor() const;
    void SetFontColor(const QColor& color);

    quint16 BlinkRate() const { return m_blinkRate; }
    // 0 stops the blinking with the text shown; 1 to 99 become 100.
    void SetBlinkRate(quint16 rate);

    void Loaded();
    bool TextHidden() const { return m_textHidden; }
    bool Blinking() const;

private:
    void Tick();

    quint16 m_blinkRate = 0;
    QTimer* m_blinkTimer = nullptr;
    bool m_textHidden = false;
    QColor m_savedFontColor;
};
