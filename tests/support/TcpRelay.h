// A relay between a test and its MariaDB server that the test can pause or cut.
#pragma once

#include <QProcess>
#include <QString>

// Runs tests/support/tcp_relay.py towards 127.0.0.1:`targetPort`, at most
// `bytesPerSecond` each way of each connection when not 0. Pause() stops the
// relay (the server seems to hang), Cut() kills it (the server seems gone). The
// destructor ends it in any case.
//
//     TcpRelay relay(TestMariaDb::Port());
//     db.setPort(relay.Port()); ... relay.Pause();
class TcpRelay {
public:
    explicit TcpRelay(int targetPort, int bytesPerSecond = 0);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int Port() const { return m_port; } // 0 when the relay did not start
    void Pause();
    void Cut();

private:
    QProcess m_process;
    int m_port = 0;
};
