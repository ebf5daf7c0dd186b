// Keeping what the programs hold in memory out of core dumps.
#pragma once

// A core of ours would hold the database password, the archive password prefix and
// rows of the dump, readable by whoever reads the file. Called first thing in main(),
// before any thread exists:
// - the process is no longer dumpable: no core, whatever the core pattern, and its
//   /proc/PID (memory, environment, descriptors) belongs to root, so other processes
//   of the same user cannot read it either;
// - the core size limit is 0, soft and hard: the dump client, rclone and every other
//   program we start inherits it and cannot raise it (exec makes them dumpable again);
// - SIGQUIT, whose default action writes a core, ends the program as SIGTERM does
//   (unless it was inherited ignored), so Ctrl-\ is one more clean stop.
void RefuseCoreDumps();
