// SandboxFirst: the sandbox line, unless the dump opens with it.
#include "cli/extract/SandboxFirst.h"

#include <algorithm>

namespace {

// The first line that mariadb-dump writes, byte for byte: from it on, a MariaDB client
// that knows sandbox mode (10.5.25, 10.6.18, 10.11.8, 11.0.6, 11.1.5, 11.2.4, 11.4.2 and
// later) refuses the shell and file commands (\!, system, source, tee, pager ...) for the
// rest of its session. "/*M!" hides it from MySQL's client, for which it is a comment.
const QByteArray kSandboxLine = QByteArrayLiteral("/*M!999999\\- enable the sandbox mode */ \n");
// A dump that starts with this has the line already (its end may differ in spaces).
const QByteArray kSandboxCommand = QByteArrayLiteral("/*M!999999\\- enable the sandbox mode */");

} // namespace

void SandboxFirst::Write(const char* data, qint64 size)
{
    if (m_decided) {
        m_write(data, size);
        return;
    }
    const qint64 wanted = std::min<qint64>(size, kSandboxCommand.size() - m_head.size());
    m_head.append(data, wanted);
    if (m_head.size() < kSandboxCommand.size())
        return;
    Decide();
    if (size > wanted)
        m_write(data + wanted, size - wanted);
}

void SandboxFirst::Finish()
{
    if (!m_decided)
        Decide();
}

void SandboxFirst::Decide()
{
    m_decided = true;
    if (m_head != kSandboxCommand)
        m_write(kSandboxLine.constData(), kSandboxLine.size());
    m_write(m_head.constData(), m_head.size());
    m_head.clear();
}
