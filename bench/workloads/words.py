import sys
text = open(sys.argv[1]).read()
counts = {}
n = 0
for w in text.split(" "):
    if w:
        counts[w] = counts.get(w, 0) + 1
        n += 1
print(n, "words", counts["the"])
