# Python's file server speaking HTTP/1.1, so that a client keeps its
# connection for the next request, for the update service's tests. A path
# given with --cut PATH:BYTES announces the file's full length, sends only
# its first BYTES bytes and closes the connection. With --cut
# PATH:BYTES:chunked the file is sent in chunks instead, and the connection
# closes after BYTES bytes of it, before the last chunk.
#
# It reports its port and logs its requests as "python3 -m http.server" does.
import argparse
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def send_header(self, keyword, value):
        cut = self.server.cut.get(self.path)
        if cut is not None and cut[1] and keyword == "Content-Length":
            keyword, value = "Transfer-Encoding", "chunked"
        super().send_header(keyword, value)

    def copyfile(self, source, outputfile):
        cut = self.server.cut.get(self.path)
        if cut is None:
            super().copyfile(source, outputfile)
            return
        size, chunked = cut
        if not chunked:
            outputfile.write(source.read(size))
        else:
            left = size
            while left > 0:
                piece = source.read(min(left, 8192))
                if not piece:
                    break
                outputfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                left -= len(piece)
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--directory", required=True)
    parser.add_argument("--cut", action="append", default=[])
    args = parser.parse_args()

    handler = functools.partial(Handler, directory=args.directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.cut = {}
    for item in args.cut:
        chunked = item.endswith(":chunked")
        if chunked:
            item = item[: -len(":chunked")]
        path, _, size = item.rpartition(":")
        server.cut[path] = (int(size), chunked)
    print("Serving HTTP on 127.0.0.1 port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
