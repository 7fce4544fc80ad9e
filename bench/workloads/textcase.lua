local n = tonumber(arg[1])
local u, d
for i = 1, n do
  local a = "word" .. tostring(i)
  u = string.upper(a)
  d = string.lower(u)
end
print(u .. " " .. d)
