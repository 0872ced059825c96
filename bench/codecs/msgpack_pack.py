# msgpack.pack of the 50 KB document to a stream, ROUNDS times (argv[1]).
import io
import msgpack
import sys

data = open("doc.msgpack", "rb").read(int(open("doc.msgpack.size").read()))
doc = msgpack.unpack(io.BytesIO(data))
for _ in range(int(sys.argv[1])):
    out = io.BytesIO()
    msgpack.pack(doc, out)
print(len(out.getvalue()))
