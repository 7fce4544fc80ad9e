#!/usr/bin/env python3
"""Serves the playground's directory on 127.0.0.1 (make serve-web).

Any static file server will do; this one also sends the two headers that
make the page cross-origin isolated, so that Stop can abandon a
computation and keep the session instead of restarting it.

Usage: serve.py [--port N] DIRECTORY
"""
import argparse
import functools
import http.server


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("directory")
    args = parser.parse_args()
    handler = functools.partial(Handler, directory=args.directory)
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        print("Quorvel playground: http://127.0.0.1:%d/" % args.port, flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
