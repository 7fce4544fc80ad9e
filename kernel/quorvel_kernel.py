"""The Quorvel notebook kernel.

A wrapper kernel on ipykernel: the Jupyter protocol is ipykernel's, and the
interpreter runs in a child process (quorvel-kernel-host), which keeps the
interpreter free of the protocol and lets the kernel survive a program that
ends the interpreter. Each cell is read by the interpreter's interactive
loop as if it had been typed at the prompt, so cells share the session's
variables; the cell's standard output and error go to the notebook as they
come. The host's protocol is described at the top of kernel/host.cpp.

The host is found through the environment variable QUORVEL_KERNEL_HOST,
which the kernelspec sets.
"""
import codecs
import os
import re
import selectors
import signal
import subprocess
import sys
import time

from ipykernel.kernelapp import IPKernelApp
from ipykernel.kernelbase import Kernel

PROMPT = b"{?} "
# Output is sent to the notebook at most this often per stream: a message
# per pipe read flooded the IOPub channel of a program that writes without
# end, and past its high-water mark the channel dropped messages, the
# cell's end among them.
FLUSH_SECONDS = 0.05
# The characters that end a name when completing: white space, quotes,
# brackets and the operators and prefixes of the language.
NAME_AT_END = re.compile(r"[^\s\"'(){}\[\]=.,|&:+*^$_!?~@%#/<>`\\;-]*$")


class Host:
    """The interpreter process and its three pipes."""

    def __init__(self, path):
        req_read, self.requests = os.pipe()
        self.answers, ans_write = os.pipe()
        # The host is in a process group of its own: interrupts reach it
        # only through the kernel, once each.
        self.proc = subprocess.Popen(
            [path, str(req_read), str(ans_write)], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            pass_fds=(req_read, ans_write), start_new_session=True)
        os.close(req_read)
        os.close(ans_write)
        self.pending = b""

    def send(self, word, body):
        data = body.encode("utf-8", "surrogateescape")
        os.write(self.requests, b"%s %d\n" % (word.encode(), len(data)) + data)

    def interrupt(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)

    def run(self, on_stdout, on_stderr, tick=None):
        """Collects output until an answer line comes; returns the line, or
        None when the host ended. `tick` is called at least every
        FLUSH_SECONDS while output may be waiting to be sent."""
        sel = selectors.DefaultSelector()
        sel.register(self.proc.stdout, selectors.EVENT_READ, on_stdout)
        sel.register(self.proc.stderr, selectors.EVENT_READ, on_stderr)
        sel.register(self.answers, selectors.EVENT_READ, None)
        try:
            while b"\n" not in self.pending:
                events = sel.select(FLUSH_SECONDS if tick else None)
                if tick:
                    tick()
                for key, _ in events:
                    fd = key.fd
                    data = os.read(fd, 65536)
                    if key.data is None:
                        if not data:
                            self.drain(on_stdout, on_stderr)
                            return None
                        self.pending += data
                    elif data:
                        key.data(data)
                    else:
                        sel.unregister(key.fileobj)
            # The host flushed its output before it answered: whatever is
            # still in the pipes belongs to this request.
            self.drain(on_stdout, on_stderr)
            line, self.pending = self.pending.split(b"\n", 1)
            return line.decode()
        finally:
            sel.close()

    def drain(self, on_stdout, on_stderr):
        for stream, sink in ((self.proc.stdout, on_stdout), (self.proc.stderr, on_stderr)):
            os.set_blocking(stream.fileno(), False)
            try:
                while True:
                    data = os.read(stream.fileno(), 65536)
                    if not data:
                        break
                    sink(data)
            except BlockingIOError:
                pass
            finally:
                os.set_blocking(stream.fileno(), True)

    def read_lines(self, count):
        while self.pending.count(b"\n") < count:
            data = os.read(self.answers, 65536)
            if not data:
                break
            self.pending += data
        lines = self.pending.split(b"\n")
        self.pending = b"\n".join(lines[count:])
        return [line.decode("utf-8", "surrogateescape") for line in lines[:count]]

    def close(self):
        for fd in (self.requests, self.answers):
            try:
                os.close(fd)
            except OSError:
                pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class StreamSender:
    """Sends one stream's output to the notebook, gathered into a message
    at most every FLUSH_SECONDS. Standard output holds back the prompt the
    loop writes when it waits for the next input."""

    def __init__(self, kernel, name, hold_prompt):
        self.kernel, self.name, self.hold_prompt = kernel, name, hold_prompt
        self.held = b""
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.queued = []
        self.since = 0.0
        # The other stream's sender, flushed before this one takes text, so
        # that output and errors keep their order.
        self.other = None

    def __call__(self, data):
        data = self.held + data
        self.held = b""
        if self.hold_prompt:
            # Keep any ending that could be the start of a prompt.
            for n in range(min(len(PROMPT), len(data)), 0, -1):
                if PROMPT.startswith(data[-n:]):
                    self.held, data = data[-n:], data[:-n]
                    break
        self.send(data)

    def finish(self):
        """At the end of the cell: a complete prompt held back is dropped."""
        if self.held != PROMPT:
            self.send(self.held)
        self.held = b""
        self.queue(self.decoder.decode(b"", final=True))
        self.flush()

    def send(self, data):
        self.queue(self.decoder.decode(data))
        self.flush_if_due()

    def queue(self, text):
        if not text:
            return
        if self.other:
            self.other.flush()
        if not self.queued:
            self.since = time.monotonic()
        self.queued.append(text)

    def flush_if_due(self):
        if self.queued and time.monotonic() - self.since >= FLUSH_SECONDS:
            self.flush()

    def flush(self):
        text = "".join(self.queued)
        self.queued = []
        if text and not self.kernel.silent:
            self.kernel.send_response(self.kernel.iopub_socket, "stream", {
                "name": self.name, "text": text})


class QuorvelKernel(Kernel):
    implementation = "quorvel"
    implementation_version = "1.0"
    language_info = {
        "name": "quorvel",
        "mimetype": "text/x-quorvel",
        "file_extension": ".qv",
    }
    banner = ""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.silent = False
        self.host = None
        self.start_host()

    def start_host(self):
        """Starts a session; returns what it wrote before its first prompt."""
        path = os.environ.get("QUORVEL_KERNEL_HOST", "quorvel-kernel-host")
        self.host = Host(path)
        out = []
        answer = self.host.run(out.append, out.append)
        text = b"".join(out)
        if text.endswith(PROMPT):
            text = text[:-len(PROMPT)]
        if answer != "ready":
            raise RuntimeError("the interpreter did not start: " + text.decode("utf-8", "replace"))
        self.banner = text.decode("utf-8", "replace").strip("\n")
        return self.banner

    def do_execute(self, code, silent, store_history=True, user_expressions=None,
                   allow_stdin=False):
        self.silent = silent
        stdout = StreamSender(self, "stdout", True)
        stderr = StreamSender(self, "stderr", False)
        stdout.other, stderr.other = stderr, stdout
        interrupted = []

        def tick():
            stdout.flush_if_due()
            stderr.flush_if_due()

        def forward_interrupt(signum, frame):
            interrupted.append(True)
            self.host.interrupt()

        previous = signal.signal(signal.SIGINT, forward_interrupt)
        try:
            # A cell is input for the loop: its last line ends like a typed one.
            self.host.send("cell", code if code.endswith("\n") else code + "\n")
            answer = self.host.run(stdout, stderr, tick)
        finally:
            signal.signal(signal.SIGINT, previous)
        stdout.finish()
        stderr.finish()
        if answer is None:
            status = self.host.proc.wait()
            self.host.close()
            note = "The session ended (exit status %d); a new session has been started.\n" % status
            stderr.send(note.encode())
            stderr.flush()
            self.start_host()
            return self.error_reply("SessionEnded", "the interpreter ended with status %d" % status)
        _, evaluated, failed, fenced, abandoned, read_errors = answer.split()
        if interrupted:
            return self.error_reply("Interrupted", "the computation has been abandoned")
        if int(abandoned):
            return self.error_reply("Abandoned", "the computation has been abandoned")
        if int(read_errors):
            return self.error_reply("ReadError", "the input could not be read")
        if int(failed):
            kind = "FencedFailure" if int(fenced) else "Failure"
            return self.error_reply(kind, "%s of %s expressions failed" % (failed, evaluated))
        return {"status": "ok", "execution_count": self.execution_count,
                "payload": [], "user_expressions": {}}

    def error_reply(self, ename, evalue):
        content = {"ename": ename, "evalue": evalue, "traceback": ["%s: %s" % (ename, evalue)]}
        if not self.silent:
            self.send_response(self.iopub_socket, "error", content)
        content.update(status="error", execution_count=self.execution_count)
        return content

    def do_complete(self, code, cursor_pos):
        prefix = NAME_AT_END.search(code[:cursor_pos]).group(0)
        self.host.send("complete", prefix)
        answer = self.host.read_lines(1)
        count = int(answer[0].split()[1]) if answer and answer[0].startswith("names ") else 0
        matches = self.host.read_lines(count) if count else []
        return {"status": "ok", "matches": matches, "cursor_start": cursor_pos - len(prefix),
                "cursor_end": cursor_pos, "metadata": {}}

    def do_shutdown(self, restart):
        if self.host:
            self.host.close()
        return {"status": "ok", "restart": restart}


if __name__ == "__main__":
    IPKernelApp.launch_instance(kernel_class=QuorvelKernel)
