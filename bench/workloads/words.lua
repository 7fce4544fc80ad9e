local f = io.open(arg[1]); local text = f:read("a"); f:close()
local counts, n = {}, 0
for w in string.gmatch(text, "[^ ]+") do
  counts[w] = (counts[w] or 0) + 1
  n = n + 1
end
print(n .. " words " .. counts["the"])
