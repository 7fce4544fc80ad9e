#!/usr/bin/env python3
"""Write-failure test: a full disk simulated for every byte count.

Each program of the table writes one file, w.txt. It is run once as it is,
then again with the file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) at
every byte count below the size of the file it wrote, so that some write
or the close that flushes it fails as on a full disk. A run that leaves the
file incomplete must say so: its exit status, standard output or standard
error must differ from the normal run's. A run that leaves the file
complete must be the normal run, and no run may end by a signal or take
longer than its timeout.

usage: write_fail.py QUORVEL
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile

PAYLOAD = "(alpha+beta*gamma)^(delta epsilon) \"a text with blanks\" " * 3
TEXT = "a line of text with blanks, " * 6

PROGRAMS = [
    ("put$ NEW", f"put$({PAYLOAD},\"w.txt\",NEW)&put$ok|put$failed"),
    ("put$ APP", f"put$(first,\"w.txt\",NEW)&put$({PAYLOAD},\"w.txt\",APP)&put$ok|put$failed"),
    ("lst$ NEW", f"(v={PAYLOAD})&lst$(v,\"w.txt\",NEW)&put$ok|put$failed"),
    ("lst$ APP", f"(u=first)&(v={PAYLOAD})&lst$(u,\"w.txt\",NEW)&lst$(v,\"w.txt\",APP)&put$ok|put$failed"),
    ("fil$ closed by a move",
     f"fil$(\"w.txt\",w)&fil$(,STR)&fil$(,,,\"{TEXT}\")&fil$(,,,more)&(fil$(,SET,-1)|put$closed)"),
    ("fil$ open at the end", f"fil$(\"w.txt\",w)&fil$(,STR)&fil$(,,,\"{TEXT}\")&put$ok"),
    ("fil$ numbers", "fil$(\"w.txt\",wb)&fil$(,DEC,4)&(n=0)&(next=!n+1:?n&fil$(,,,!n)&!n:<50&!next)&"
                     "(!next|fil$(,SET,-1)|put$closed)"),
]

TIMEOUT = 20


def run(binary, program, directory, limit=None):
    for name in os.listdir(directory):
        os.remove(os.path.join(directory, name))

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    p = subprocess.run([binary, program], cwd=directory, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=TIMEOUT, preexec_fn=limited)
    path = os.path.join(directory, "w.txt")
    written = open(path, "rb").read() if os.path.exists(path) else None
    return p.returncode, p.stdout, p.stderr, written


def check(binary, name, program, directory):
    normal = run(binary, program, directory)
    status, out, err, written = normal
    if status != 0 or err or not written:
        print(f"{name}: the program itself fails (status {status}, {len(written or b'')} bytes): {err[:300]!r}")
        return False
    faults = 0
    for limit in range(len(written)):
        try:
            r = run(binary, program, directory, limit)
        except subprocess.TimeoutExpired:
            fault = "no end within the timeout"
        else:
            fault = None
            if r[0] < 0:
                fault = f"killed by signal {-r[0]}"
            elif r[3] == written and r[:3] != normal[:3]:
                fault = "the file is complete but the run differs from the normal one"
            elif r[3] != written and r[:3] == normal[:3]:
                fault = f"the file has {len(r[3] or b'')} of {len(written)} bytes but the run reports success"
        if fault:
            faults += 1
            if faults <= 3:
                print(f"{name}: file size limit {limit}: {fault}")
                if not isinstance(fault, str) or "timeout" not in fault:
                    print(f"  status {r[0]}, stdout {r[1][:200]!r}, stderr {r[2][:200]!r}")
    print(f"{name}: {len(written)} limits tried, {faults} unsound runs")
    return faults == 0


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    sound = True
    with tempfile.TemporaryDirectory(prefix="quorvel-writefail-") as directory:
        for name, program in PROGRAMS:
            sound = check(binary, name, program, directory) and sound
    return 0 if sound else 1


if __name__ == "__main__":
    sys.exit(main())
