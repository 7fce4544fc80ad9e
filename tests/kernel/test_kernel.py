#!/usr/bin/env python3
"""The notebook kernel driven through jupyter_client, as a notebook would.

Usage: test_kernel.py JUPYTER_DATA_DIR   (the build's share/jupyter, which
holds the kernelspec `quorvel`). Exit 77 when jupyter_client is missing.
Prints one line per check and ends with "N passed, N failed".
"""
import os
import re
import sys
import time

try:
    from jupyter_client.manager import start_new_kernel
except ImportError:
    print("skipped: jupyter_client is not installed for", sys.executable)
    sys.exit(77)

TIMEOUT = 60
results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(("ok    " if ok else "FAIL  ") + name + ("" if ok else "\n      " + detail))


def collect(kc, msg_id):
    """stdout, stderr and error messages of one request, up to idle."""
    out, err, errors = [], [], []
    while True:
        msg = kc.get_iopub_msg(timeout=TIMEOUT)
        if msg["parent_header"].get("msg_id") != msg_id:
            continue
        kind, content = msg["msg_type"], msg["content"]
        if kind == "stream":
            (out if content["name"] == "stdout" else err).append(content["text"])
        elif kind == "error":
            errors.append(content["ename"])
        elif kind == "status" and content["execution_state"] == "idle":
            return "".join(out), "".join(err), errors


def run(kc, code):
    msg_id = kc.execute(code)
    reply = kc.get_shell_msg(timeout=TIMEOUT)["content"]
    out, err, errors = collect(kc, msg_id)
    return reply, out, err, errors


TIME = re.compile(r"(?m)^    S   \d+,\d\d sec$")
MEMORY = re.compile(r"(?m)^  \d+ nodes  \d+ max nodes  maxref = \d+$")


def masked(text):
    return MEMORY.sub("  <memory>", TIME.sub("    S  <time>", text))


def main():
    os.environ["JUPYTER_PATH"] = sys.argv[1]
    km, kc = start_new_kernel(kernel_name="quorvel", startup_timeout=TIMEOUT)
    try:
        kc.kernel_info()
        info = kc.get_shell_msg(timeout=TIMEOUT)["content"]
        check("kernel_info: the banner and the language", info["banner"].startswith("Quorvel 1.0")
              and info["language_info"]["name"] == "quorvel", repr(info))

        reply, out, err, _ = run(kc, "(sq=(.!arg^2))")
        check("a definition: the loop's result, time and memory lines, no prompt",
              reply["status"] == "ok" and masked(out) == "{!} sq\n    S  <time>\n  <memory>\n" and not err,
              repr((reply["status"], out, err)))

        reply, out, _, _ = run(kc, "sq$(x+1)")
        check("a later cell uses the definition", reply["status"] == "ok" and out.startswith("{!} (1+x)^2\n"),
              repr(out))

        reply, out, _, _ = run(kc, "y=3\nput$(!y+1)")
        check("two expressions of one cell share a variable; put$ output",
              reply["status"] == "ok" and masked(out) == "{!} y\n    S  <time>\n  <memory>\n{?} 4{!} 4\n    S  <time>\n  <memory>\n",
              repr(out))

        reply, out, _, errors = run(kc, "~")
        check("a failed result is an error reply", reply["status"] == "error" and reply["ename"] == "Failure"
              and errors == ["Failure"] and "\n    F\n" in out, repr((reply, out)))

        reply, out, _, _ = run(kc, "`~")
        check("a fenced failure", reply["status"] == "error" and reply["ename"] == "FencedFailure"
              and "\n    I\n" in out, repr((reply, out)))

        reply, out, err, _ = run(kc, "(1+")
        check("a reader error", reply["status"] == "error" and reply["ename"] == "ReadError"
              and '1 unbalanced "(" in:\n1+\n' in err and "Type name of file" not in out,
              repr((reply, out, err)))

        msg_id = kc.execute("(i=0)&(loop=!i+1:?i&!loop)&!loop\nput$(not reached)")
        time.sleep(1.5)
        km.interrupt_kernel()
        reply = kc.get_shell_msg(timeout=TIMEOUT)["content"]
        out, err, _ = collect(kc, msg_id)
        check("an endless loop interrupted: the cell ends there",
              reply["status"] == "error" and reply["ename"] == "Interrupted"
              and err == "\ninterrupted: the computation has been abandoned\n" and "reached" not in out,
              repr((reply, out, err)))

        # Output without end, faster than the notebook takes it: the
        # cell's error and its end still arrive (a message per pipe read
        # overflowed the channel, which then dropped them).
        msg_id = kc.execute("(flood=out$(xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx !i)&!flood)&!flood")
        time.sleep(1.5)
        km.interrupt_kernel()
        reply = kc.get_shell_msg(timeout=TIMEOUT)["content"]
        try:
            out, err, errors = collect(kc, msg_id)
        except Exception as e:  # the idle status never came
            out, err, errors = "", repr(e), []
        check("endless output interrupted: the error and the end of the cell arrive",
              reply.get("ename") == "Interrupted" and errors == ["Interrupted"]
              and "interrupted: the computation has been abandoned" in err
              and out.startswith("xxxxxxxx"), repr((reply, out[:80], err, errors)))

        reply, out, _, _ = run(kc, "sq$!i:>1000&ok")
        check("after the interrupt the session and its variables stay",
              reply["status"] == "ok" and out.startswith("{!} ok\n"), repr(out))

        kc.complete("put$(s", 6)
        reply = kc.get_shell_msg(timeout=TIMEOUT)["content"]
        check("completion of built-in, library and user names",
              {"sq", "str", "sub", "sim"} <= set(reply["matches"]) and reply["cursor_start"] == 5
              and all(m.startswith("s") for m in reply["matches"]), repr(reply))

        reply, _, err, _ = run(kc, ")y")
        reply2, out, _, _ = run(kc, "!sq|fresh")
        check("a cell that ends the session: reported, and a new session starts",
              reply["ename"] == "SessionEnded" and "new session" in err and reply2["status"] == "ok"
              and out.startswith("{!} fresh\n"), repr((reply, err, reply2, out)))
    finally:
        kc.stop_channels()
        km.shutdown_kernel(now=True)
    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
