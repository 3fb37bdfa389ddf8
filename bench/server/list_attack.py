#!/usr/bin/env python3
# A member floods the list reader while another client refreshes: reports the other's refresh times
# (300 listings with 100,000-character memos, then 512 refreshes in one write; then 20 connections
# that each send 512 refreshes and close at once), and how long a clean stop (SIGTERM) takes while
# the reader is busy. Uses the fixed ports (420, 840; run as root or after setcap) and a fresh folder:
#   bench/server/list_attack.py build-bench/bin/hollowquay-server "$(mktemp -d)"
import socket, time, sys, os, signal, subprocess, statistics
SEP = b'\xa6'
def frame(*parts):
    return b'!<!' + SEP.join(p if isinstance(p, bytes) else p.encode('cp1252') for p in parts) + b'!>!!#!'
class Conn:
    def __init__(self, src='127.0.0.1'):
        self.s = socket.socket(); self.s.bind((src, 0)); self.s.connect(('127.0.0.1', 420)); self.buf = b''
    def send(self, *parts): self.s.sendall(frame(*parts))
    def wait(self, code, timeout=60):
        self.s.settimeout(timeout)
        while True:
            i = self.buf.find(b'!<!' + code)
            if i >= 0:
                j = self.buf.find(b'!>!!#!', i)
                if j >= 0:
                    body = self.buf[i+3:j]; self.buf = self.buf[j+6:]; return body
            self.buf += self.s.recv(1 << 20)
exe, data = sys.argv[1], sys.argv[2]
srv = subprocess.Popen([exe, '--data', data, '--web-port', '18420'], stderr=subprocess.PIPE)
for _ in range(300):
    try:
        a = Conn(); break
    except OSError:
        time.sleep(0.1)
        if srv.poll() is not None: print(srv.stderr.read().decode()); sys.exit(1)
a.send('LOGIN', 'demo', 'demo1234'); a.wait(b'LOGINGOOD')
memo = 'm' * 100000
for i in range(300):
    a.send('NL_ADDLISTING', '', '', '', '', 'Vehicles', 'Cars & Trucks'); lid = a.wait(b'NL_LISTINGADDED').split(SEP)[1].decode()
    a.send('NL_EDITLISTING-1', lid, 'T%d' % i, 'D', 'Price', '5', '', memo, 'True', 'True', 'True'); a.wait(b'NL_USERDATAUPDATED-1')
print('made 300 listings with 100,000-character memos')
def victim_refreshes(n=20):
    v = Conn('127.0.0.2'); out = []
    for _ in range(n):
        t = time.perf_counter(); v.send('MAIN_REFRESHLIST', '', ''); v.wait(b'MAIN_LISTREFRESH'); out.append((time.perf_counter() - t) * 1000)
        time.sleep(0.02)
    v.s.close(); return out
base = victim_refreshes()
print('quiet: victim refresh median %.1f ms, max %.1f ms' % (statistics.median(base), max(base)))
# Attack 1: 512 refreshes in one write, attacker reads its replies.
a.s.sendall(frame('MAIN_REFRESHLIST', 'demo', '') * 512)
r = victim_refreshes()
print('512 refreshes in one write: victim refresh median %.1f ms, max %.1f ms' % (statistics.median(r), max(r)))
a.s.close()
# Attack 2: 20 connections each send 512 refreshes and close at once.
for k in range(20):
    c = Conn('127.0.0.%d' % (10 + k)); c.send('LOGIN', 'demo', 'demo1234'); c.wait(b'LOGINGOOD')
    c.s.sendall(frame('MAIN_REFRESHLIST', 'demo', '') * 512); c.s.close()
r = victim_refreshes()
print('20 x (512 refreshes, then close): victim refresh median %.1f ms, max %.1f ms' % (statistics.median(r), max(r)))
# SIGTERM while a reader is busy.
busy = Conn('127.0.0.3'); busy.send('LOGIN', 'demo', 'demo1234'); busy.wait(b'LOGINGOOD')
busy.s.sendall(frame('MAIN_REFRESHLIST', 'demo', '') * 512)
time.sleep(0.1)
t = time.perf_counter(); srv.send_signal(signal.SIGTERM); srv.wait(30)
print('SIGTERM while busy: stopped in %.0f ms' % ((time.perf_counter() - t) * 1000))
