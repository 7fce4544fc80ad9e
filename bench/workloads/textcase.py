import sys
n = int(sys.argv[1])
for i in range(1, n + 1):
    a = "word" + str(i)
    u = a.upper()
    d = u.lower()
print(u, d)
