// TLabelBlinkX: the blink timer and the font colour it saves and restores.
#include "controls/TLabelBlinkX.h"

#include <QTimer>

// Blinks by swapping the font colour in the palette, so the text itself stays unchanged. Until
// Loaded creates the timer, SetBlinkRate only records the rate. From then on each Tick hides or
// shows the text, and m_textHidden tells which of the two comes next.
TLabelBlinkX::TLabelBlinkX(QWidget* parent) : QLabel(parent)
{
    SetBlinkRate(kDefaultBlinkRate);
    update();
}

QColor TLabelBlinkX::Color() const
{
    return palette().color(backgroundRole());
}

void TLabelBlinkX::SetColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(backgroundRole(), color);
    setPalette(p);
}

QColor TLabelBlinkX::FontColor() const
{
    return palette().color(foregroundRole());
}

void TLabelBlinkX::SetFontColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(foregroundRole(), color);
    setPalette(p);
}

void TLabelBlinkX::SetBlinkRate(quint16 rate)
{
    if (rate == 0) {
        if (m_textHidden) {
            // The saved colour goes back only while the font still matches the background; a
            // different font colour set during the hidden phase is kept.
            if (FontColor() == Color())
                SetFontColor(m_savedFontColor);
            m_textHidden = false;
        }
    } else if (rate < kMinBlinkRate) {
        rate = kMinBlinkRate;
    }
    m_blinkRate = rate;
    if (m_blinkTimer) {
        if (rate == 0)
            m_blinkTimer->stop(); // an interval of 0 does not tick
        else
            m_blinkTimer->start(rate);
    }
}

void TLabelBlinkX::Loaded()
{
    // A second call would add another timer, and both would toggle the text.
    if (m_blinkTimer)
        return;
    m_blinkTimer = new QTimer(this);
    connect(m_blinkTimer, &QTimer::timeout, this, &TLabelBlinkX::Tick);
    m_textHidden = false;
    if (m_blinkRate > 0)
        m_blinkTimer->start(m_blinkRate);
}

bool TLabelBlinkX::Blinking() const
{
    return m_blinkTimer && m_blinkTimer->isActive();
}

void TLabelBlinkX::Tick()
{
    if (m_textHidden) {
        if (FontColor() == Color())
            SetFontColor(m_savedFontColor);
    } else {
        // Saved anew at each hiding, so a font colour changed while the text shows is the one
        // restored.
        m_savedFontColor = FontColor();
        SetFontColor(Color());
    }
    m_textHidden = !m_textHidden;
}
