#!/bin/bash
# The companion programs run where no graphical library is installed: each links Qt Core
# and neither Qt Widgets nor Qt Gui. Arguments: the programs to check.
set -u
status=0
for program in "$@"; do
    if ! libraries=$(ldd "$program"); then
        echo "ldd $program failed" >&2
        status=1
        continue
    fi
    if ! grep -q 'libQt6Core\.so' <<<"$libraries"; then
        echo "$program: no libQt6Core among its libraries (is it the program?)" >&2
        status=1
    fi
    if grep -E 'libQt6(Widgets|Gui)\.so' <<<"$libraries" >&2; then
        echo "$program links Qt Widgets or Qt Gui" >&2
        status=1
    fi
done
exit $status
