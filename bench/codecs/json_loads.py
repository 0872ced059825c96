# json.loads of the 50 KB document, ROUNDS times (argv[1]).
import json
import sys

text = open("doc.json", "rb").read(int(open("doc.json.size").read()))
for _ in range(int(sys.argv[1])):
    doc = json.loads(text)
print(len(doc))
