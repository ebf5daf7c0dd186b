// Metrics: the last run in the text exposition format (node_exporter's textfile
// collector), and the file that serves it.
#pragma once

#include "monitor/RunHistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The metrics of the last run in the text exposition format (node_exporter's textfile
// collector), labelled with nazev and db. `lastSuccess` invalid: no good run known. The
// read-back check and the off-site copy have a gauge only when the run reached them
// (verify=0 is -1; no remote, none).
QString MetricsText(const RunRecord& last, const QDateTime& lastSuccess, const QString& nazev, const QString& db);

// Replaces the metrics file `path` with `bytes`: written under the temporary name
// `path` + ".new", synced and renamed over, mode 0644 (the collector runs as its own
// user), so the collector never reads half a file. False with `error` ("Soubor metrik
// PATH nelze zapsat: ...") when something holds the temporary name or a step fails;
// the file then stays as it was.
bool WriteMetricsFile(const QString& path, const QByteArray& bytes, QString& error);
