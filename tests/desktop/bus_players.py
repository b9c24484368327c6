#!/usr/bin/env python3
"""Buses that misbehave, and a client that speaks out of turn, for tests.

Usage:
  bus_players.py full PATH      a unix socket whose listen queue is full: it
                                never accepts, and its queue is filled by the
                                player's own connections; prints FULL
  bus_players.py silent PATH    accepts connections and never says a word;
                                prints SILENT
  bus_players.py forge PID KEY VALUE [KEY VALUE...]
                                on the session bus of DBUS_SESSION_BUS_ADDRESS:
                                a SettingChanged for each KEY sent straight to
                                the connection of process PID, as the portal's
                                would read; prints FORGED once the bus has
                                passed them on
The sockets' players end on SIGTERM; every loop is bounded.
"""
import os
import signal
import socket
import sys
import time


def listening(path, backlog):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(backlog)
    return server


def full(path):
    server = listening(path, 0)
    fillers = []
    for _ in range(64):
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.setblocking(False)
        try:
            client.connect(path)
        except BlockingIOError:
            client.close()
            break
        fillers.append(client)
    else:
        sys.exit("the queue never filled")
    print("FULL", len(fillers), flush=True)
    signal.pause()
    del server


def silent(path):
    server = listening(path, 16)
    print("SILENT", flush=True)
    kept = []
    server.settimeout(1)
    deadline = time.monotonic() + 600
    while len(kept) < 32 and time.monotonic() < deadline:
        try:
            kept.append(server.accept()[0])
        except socket.timeout:
            pass


def connection_of(bus, pid):
    import dbus
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    for _ in range(50):
        for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
            if not name.startswith(":"):
                continue
            try:
                if daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus") == pid:
                    return name
            except dbus.exceptions.DBusException:
                pass  # gone meanwhile
        time.sleep(0.1)
    sys.exit("process %d is not on the bus" % pid)


def forge(pid, pairs):
    import dbus
    import dbus.lowlevel
    bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    target = connection_of(bus, pid)
    for key, value in zip(pairs[0::2], pairs[1::2]):
        m = dbus.lowlevel.SignalMessage("/org/freedesktop/portal/desktop",
                                        "org.freedesktop.portal.Settings", "SettingChanged")
        m.set_destination(target)
        m.append("org.freedesktop.appearance", key, dbus.UInt32(int(value), variant_level=1),
                 signature="ssv")
        bus.send_message(m)
    # The bus handles one client's messages in order: once this answer is
    # back, the signals are on their way to the target, ahead of anything later.
    bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetId(dbus_interface="org.freedesktop.DBus")
    print("FORGED", target, flush=True)


def main():
    mode = sys.argv[1]
    if mode == "full":
        full(sys.argv[2])
    elif mode == "silent":
        silent(sys.argv[2])
    elif mode == "forge":
        forge(int(sys.argv[2]), sys.argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
