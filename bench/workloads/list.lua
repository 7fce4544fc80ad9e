local n = tonumber(arg[1])
local l = nil
for i = 1, n do l = {i, l} end
local c = 0
while l do
  local x = l[1]
  l = l[2]
  c = c + 1
end
print(c)
