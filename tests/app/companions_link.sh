#!/bin/bash
# The companion programs run where no graphical library is installed: each links Qt Core
# and none of Qt Widgets. Arguments: the programs to check.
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
    if grep 'libQt6Widgets\.so' <<<"$libraries" >&2; then
        echo "$program links Qt Widgets" >&2
        status=1
    fi
done
exit $status
