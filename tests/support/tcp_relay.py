#!/usr/bin/env python3
# A TCP relay for tests: listens on a free port of 127.0.0.1 (printed on the first
# line) and relays every connection to 127.0.0.1:TARGET, at most RATE bytes a second
# each way of each connection when RATE is given (a slow link). Stopped with SIGSTOP it
# is a server that no longer answers; killed, a server that went away. A connection
# the target refuses is closed, as the target itself would.
#   tcp_relay.py TARGET [RATE]
import socket
import sys
import threading
import time


def pump(source, sink, rate):
    try:
        while True:
            data = source.recv(16384 if rate else 65536)
            if not data:
                break
            sink.sendall(data)
            if rate:
                time.sleep(len(data) / rate)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    target = int(sys.argv[1])
    rate = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        client, _ = server.accept()
        try:
            upstream = socket.create_connection(("127.0.0.1", target))
        except OSError:
            client.close()
            continue
        threading.Thread(target=pump, args=(client, upstream, rate), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client, rate), daemon=True).start()


main()
