// The one rule for finding a helper program the run starts (the dump client, rclone).
#pragma once

#include <QString>

// Where `program` is to be started from: a name with a slash is a path taken from
// `folder` (the program's folder, which is also its working folder); a bare name is
// the executable of that name in `folder` when there is one, else the first along PATH.
// Empty when a bare name is found nowhere; a path is returned whether or not it exists,
// so that the caller's message can name it.
QString FindProgram(const QString& program, const QString& folder);
