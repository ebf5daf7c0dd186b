// Instance: which folder holds one installation's data, and the arguments every
// program shares.
#pragma once

#include <QString>
#include <QStringList>

// The instance folder holds set.dat, the work folder ".Te" and its lock. It is named by
// "--home DIR" (or "--home=DIR"), else by the environment variable DUMPERO_HOME; without
// either it is the program's own folder. One machine backs up several databases with
// one instance folder each, and a user other than root runs the program with a folder
// of its own.
//
//     QStringList args = ...;                        // argument 0 first
//     QString home, error;
//     if (!TakeInstanceFolder(args, home, error)) usage(error);
//     HomeDir = home;                                // empty: the program's folder
constexpr const char kHomeVariable[] = "DUMPERO_HOME";

// Takes "--home DIR" / "--home=DIR" out of `args` (an argument after "--" is left
// alone). `folder` becomes the absolute folder with a final "/", from the option or
// else DUMPERO_HOME, or empty when neither is given. False with `error` set when the
// option lacks its value or is given twice.
bool TakeInstanceFolder(QStringList& args, QString& folder, QString& error);

// Makes sure `folder` exists: created (mode 0700) when `create` is set and it is
// missing. False with `error` set otherwise.
bool PrepareInstanceFolder(const QString& folder, bool create, QString& error);

// Whether `folder` may serve as an instance folder for this user: it, every folder
// above it and every link on the way must belong to root or to this user, and nobody
// else may write it (a folder above may be root's and sticky, as /tmp). Whoever could
// write it could plant a set.dat whose dump client or rclone the program then runs. A
// folder that does not exist yet is judged by the folders above it. `program` names
// the program in the advice of the message. False with `error` set.
bool CheckInstanceFolder(const QString& folder, const QString& program, QString& error);
