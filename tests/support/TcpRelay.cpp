// TcpRelay: the Python relay started, paused and ended by signals.
#include "support/TcpRelay.h"

#include <signal.h>

// The relay is a child process whose first line of output is the port to connect to; the
// constructor blocks until that line comes or its waits run out. From then on it is steered by
// signals alone.
TcpRelay::TcpRelay(int targetPort, int bytesPerSecond)
{
    m_process.setProgram(QStringLiteral("python3"));
    m_process.setArguments({QStringLiteral(DUMPERO_SOURCE_DIR "/tests/support/tcp_relay.py"), QString::number(targetPort),
                            QString::number(bytesPerSecond)});
    m_process.start();
    if (m_process.waitForStarted() && m_process.waitForReadyRead(10000))
        m_port = m_process.readLine().trimmed().toInt();
}

TcpRelay::~TcpRelay()
{
    // processId() is 0 once the process has ended, and kill() on 0 would signal the test's own
    // process group.
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
    Cut();
}

void TcpRelay::Pause()
{
    ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
}

void TcpRelay::Cut()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill(); // SIGKILL: its sockets close at once
    m_process.waitForFinished(10000);
}
