// Runs before the interpreter starts, in Node and in the page's worker alike.
// Standard input, output and error carry bytes unchanged (the default
// terminal device decodes and re-encodes text and writes whole lines only).
// Under Node the host's directories are mounted at their own paths and the
// working directory is the host's, so that files behave as natively; in the
// browser the file system is in memory and the page fills and reads it.
// After an exception out of the compiled code (a recursion deeper than the
// engine's stack): the stack pointer back to the base, and the output
// written so far flushed. The interpreter's state is not to be used again.
Module['qvRecover'] = function () {
  try {
    stackRestore(_emscripten_stack_get_base());
    _fflush(0);
  } catch (e) { /* the output is lost with the stack */ }
};

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  if (ENVIRONMENT_IS_NODE) {
    var nodeFs = require('fs');
    var sleeper = new Int32Array(new SharedArrayBuffer(4));
    // A descriptor set non-blocking by someone else answers EAGAIN: wait a
    // moment and try again.
    var retry = function (call) {
      for (;;) {
        try {
          return call();
        } catch (e) {
          if (e.code === 'EAGAIN') { Atomics.wait(sleeper, 0, 0, 2); continue; }
          if (e.code === 'EOF') return 0;
          throw e;
        }
      }
    };
    Module['qvWrite'] = function (fd, bytes) {
      var done = 0;
      while (done < bytes.length) {
        done += retry(function () { return nodeFs.writeSync(fd, bytes, done, bytes.length - done); });
      }
    };
    Module['qvRead'] = function (buffer, offset, length) {
      return retry(function () { return nodeFs.readSync(0, buffer, offset, length, null); });
    };
    nodeFs.readdirSync('/').forEach(function (name) {
      if (name === 'dev' || name === 'proc' || name === 'sys') return;
      var path = '/' + name;
      try {
        if (!nodeFs.statSync(path).isDirectory()) return;
      } catch (e) {
        return;
      }
      try { FS.mkdir(path); } catch (e) { /* already there */ }
      FS.mount(NODEFS, { root: path }, path);
    });
    FS.chdir(process.cwd());
    // The program's environment is the host's.
    if (typeof ENV === 'object') Object.assign(ENV, process.env);
    // The command-line arguments as bytes: quorvel-node hands them over one
    // character a byte (Node would have decoded them as UTF-8).
    if (Module['qvByteArguments']) {
      allocateUTF8OnStack = function (text) {
        var at = stackAlloc(text.length + 1);
        for (var i = 0; i < text.length; i++) HEAP8[at + i] = text.charCodeAt(i);
        HEAP8[at + text.length] = 0;
        return at;
      };
    }
  }
  var write = TTY.stream_ops.write;
  TTY.stream_ops.write = function (stream, buffer, offset, length, pos) {
    if (!Module['qvWrite']) return write(stream, buffer, offset, length, pos);
    var fd = stream.tty.ops === TTY.default_tty1_ops ? 2 : 1;
    Module['qvWrite'](fd, buffer.slice(offset, offset + length));
    return length;
  };
  var read = TTY.stream_ops.read;
  TTY.stream_ops.read = function (stream, buffer, offset, length, pos) {
    if (!Module['qvRead']) return read(stream, buffer, offset, length, pos);
    return Module['qvRead'](buffer, offset, length);
  };
});
