# msgpack.unpack of the 50 KB document from a stream, ROUNDS times (argv[1]).
import io
import msgpack
import sys

data = open("doc.msgpack", "rb").read(int(open("doc.msgpack.size").read()))
for _ in range(int(sys.argv[1])):
    doc = msgpack.unpack(io.BytesIO(data))
print(len(doc))
