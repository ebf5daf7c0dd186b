// TCheckBoxX.
#include "controls/TCheckBoxX.h"

TCheckBoxX::TCheckBoxX(QWidget* parent) : QCheckBox(parent) {}

void TCheckBoxX::SetChecked(bool checked)
{
    // setChecked() never emits clicked(); only the user's click does.
    setChecked(checked);
}
