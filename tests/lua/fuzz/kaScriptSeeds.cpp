// The seeds of the script fuzzer (see kaScriptSeeds.h).
#include "kaScriptSeeds.h"

namespace Vesk {
namespace ScriptFuzz {

// A fresh state's bindings can be checked with one number. Count starts at 2 and add(3) makes it
// 5, v.x is 1 + 3 = 4, and a[2] holds 7. So probe = 5 * 100 + 4 * 10 + 7 = 547, which is
// kProbeResult in the header. The node, the Vec2 sum and the array each supply their own decimal
// digit, so a comparison against 547 shows which of the three went wrong. Index 2 is the last slot
// of kaIntArray(3), since the array seeds index from 0.
const char* const kProbeScript = R"lua(
local n = kaLuaTestNode{_count = 2}
n:add(3)
local v = Vec2(1, 2) + Vec2(3, 4)
local a = kaIntArray(3)
a[2] = 7
probe = n:getCount() * 100 + v.x * 10 + a[2]
)lua";

namespace {

// Each entry is a name, a script and the needsGlobals flag. Every script leaves its value in the
// global result. Only the last entry, "global functions", sets needsGlobals. It reads
// kaLuaTestLoose by its global name only into a local that counts when non-nil. The seeds touch
// the binding's test classes through constructors with field tables, methods, casts, operators,
// arrays and peers built with new(). They also use the Lua 5.1 era library calls loadstring,
// setfenv, unpack, math.pow and math.fmod. The "links" seed sets b._link to nil last, so it does
// not end with a and b holding each other.
const std::vector<ScriptSeed> kSeeds = {
    {"node fields", R"lua(
local n = kaLuaTestNode{_count = 3, _label = "first"}
n._c = -5  n._uc = 200  n._s = -30000  n._us = 65000
n._ui = 4000000000  n._l = -2000000000  n._ul = 3000000000
n._weight = 0.25  n._d = 1e-3  n._flag = 1  n._mode = 5
n._label = n._label .. "/second"
local seen = {n._count, n._c, n._uc, n._s, n._us, n._ui, n._l, n._ul, n._weight, n._d, n._flag, n._mode}
local total = 0
for i = 1, #seen do total = total + seen[i] end
local text = string.format("%s:%d:%g", n._label, n._count, total)
n._name = "node-" .. #text
result = n._name
)lua",
     false},

    {"node methods", R"lua(
local n = kaLuaTestNode()
n:add(4)
n:add(-1.5)
local count = n:getCount()
local leaf = kaLuaTestLeaf()
local p1 = n:pick(n)
local p2 = n:pick(leaf)
n:setLink(leaf)
local made = kaLuaTestNode:create()
made:add(count)
local drawn = n:draw()
local samples = n:samples()
local floats = kaFloatArray(2)
floats[0] = 1.5
floats[1] = 2.25
local sum = n:sumTwo(floats)
result = count + p1 + p2 + drawn + sum + made:getCount()
)lua",
     false},

    {"links", R"lua(
local a = kaLuaTestNode{_label = "a"}
local b = kaLuaTestLeaf{_label = "b"}
a._link = b
b._link = kaLuaTestNode{_count = 9}
local chain = {}
local at = a
while at do
  chain[#chain + 1] = at._label or "?"
  at = at._link
end
a._link = nil
b._link = a
a._link = b
result = table.concat(chain, ",") .. (b._link._label or "")
-- a and b hold each other: the script breaks the cycle
b._link = nil
)lua",
     false},

    {"leaf and cast", R"lua(
local leaf = kaLuaTestLeaf{_count = 2}
local asNode = cast("kaLuaTestNode", leaf)
local back = cast("kaLuaTestLeaf", asNode)
local other = cast("Vec2", leaf)
local tags = {getClassTags(kaLuaTestLeaf)}
local vtags = {getClassTags(Vec2)}
asNode:add(5)
result = back:getCount() + #tags + #vtags + (other and 1 or 0)
local none = cast("kaLuaTestLeaf", kaLuaTestNode())
local b = cast("Base", Derived())
local d = cast("Deepest", b)
)lua",
     false},

    {"reflected types by name", R"lua(
local loose = kaLuaTestLoose{_size = 12}
loose._size = loose._size * 2
local twig = kaLuaTestTwig{_label = "twig", _count = 4}
twig._count = twig._count + 1
local shade = kaLuaTestShade{add = 3}
shade.add = shade.add + 6
local named = kaNamedObject{_name = "named"}
local unknown = kaNoSuchType
result = loose._size + twig._count + shade.add + #named._name
)lua",
     false},

    {"vectors", R"lua(
local v = Vec2(1, 2)
local w = Vec2(3.5, -4)
local s = v + w
local d = v - 0.5
local neg = -w
local less = v < w
local eq = v:equals(Vec2(1, 2))
v.x = v.x * 2
v[1] = v[0] + 1
local z = Vec2:zero()
local b = Vec2b(5, 6)
local mixed = b + v
result = s.x + s.y + d + neg + (less and 1 or 0) + eq + v:length() + z:length() + mixed.x + b[1]
)lua",
     false},

    {"reference arguments", R"lua(
local v = Vec2(0, 0)
local box = {5}
v:bump(box)
local empty = {}
v:bump(empty)
local many = {}
for i = 1, 10 do
  many[i] = {i}
  v:bump(many[i])
end
result = box[1] + empty[1] + many[10][1]
)lua",
     false},

    {"class tree", R"lua(
local b = Base()
local d = Derived()
local e = Deeper()
local f = Deepest()
local r = b:gp(1) + d:pm(2) + d:gp(3) + e:gp("text") + e:pm("more") + f:gp("deep") + f:pm(4)
local k = Base.KIND_X + Derived.KIND_X + Deepest.KIND_X
result = r + k
)lua",
     false},

    {"overloads", R"lua(
local p = Picker()
local a = p:foo(1)
local b = p:foo("one")
local c = p:bar(Base())
local d = p:bar(Derived())
local e = p:bar(Deepest())
local f = p:baz(Derived(), Derived())
local g = Picker:make()
local h = p:pickMode(Picker.MODE_B)
local i = p:pickMode(Picker.MODE_A)
local single = Single(3)
result = a + b + c + d + e + f + g + h + i
)lua",
     false},

    {"peers", R"lua(
Shape = {base = Widget}
function Shape:draw() return self.size * 2 end
Square = {base = Shape}
local w = new(Shape)
w.size = 4
w.extra = "kept"
local drawn = w:draw()
local poked = w:poke()
local q = new(Square)
q.size = 7
q.more = {1, 2, 3}
local plain = new({base = Widget})
plain.size = 1
result = drawn + poked + q:draw() + #q.more + plain:draw() + #w.extra
)lua",
     false},

    {"number arrays", R"lua(
local kinds = {kaCharArray, kaUnsignedCharArray, kaShortArray, kaUnsignedShortArray, kaIntArray,
  kaUnsignedIntArray, kaLongArray, kaUnsignedLongArray, kaBoolArray, kaFloatArray, kaDoubleArray}
local total = 0
for k = 1, #kinds do
  local a = kinds[k](8)
  for i = 0, 7 do a[i] = i * 300 - 1000 end
  for i = 0, 7 do total = total + a[i] end
end
local one = kaIntArray()
one[0] = 70000
local b = kaUnsignedCharArray(4)
b[3] = -1
b[1.9] = 0.25
result = total + one[0] + b[3] + b[1]
)lua",
     false},

    {"errors", R"lua(
local ok, message = pcall(error, "plain")
local ok2, value = pcall(error, {code = 7})
local ok3, deep = pcall(function()
  local ok4 = pcall(function() error("inner") end)
  error("outer " .. tostring(ok4))
end)
local ok5, handled = xpcall(function() local t = nil return t.x end,
  function(m) return "handled: " .. tostring(m) end)
local n = kaLuaTestNode()
n.add(1)
Vec2.length(Vec2(1, 1))
local missing = pcall(function() n:nothingLikeThis() end)
local ok6 = pcall(function() return n + 1 end)
assert(ok == false and value.code == 7)
result = tostring(message) .. tostring(deep) .. tostring(handled) .. tostring(ok6)
)lua",
     false},

    {"strings", R"lua(
local s = string.rep("ab", 10, ",")
local t = string.format("%5.2f|%d|%s|%q|%x", 3.14159, 42, "x", "q\"uote", 255)
local u = string.upper(s):lower():sub(2, -2)
local count = 0
for word in string.gmatch("one two  three", "%a+") do count = count + #word end
local replaced, n = string.gsub("hello world", "(%w+)", "<%1>")
local viaFunction = string.gsub("a1b2c3", "%d", function(d) return d * 2 end)
local found = string.find("key = value", "=", 1, true)
local k, v = string.match("key = value", "(%w+)%s*=%s*(%w+)")
local bytes = string.char(string.byte("Lua", 1, -1))
result = #s + #t + #u + count + n + #viaFunction + found + #k + #v + #bytes + #string.reverse(t)
)lua",
     false},

    {"tables", R"lua(
local t = {}
for i = 1, 20 do table.insert(t, (i * 7) % 11) end
table.insert(t, 1, 100)
local removed = table.remove(t)
table.sort(t)
table.sort(t, function(a, b) return a > b end)
local joined = table.concat(t, ";", 2, 5)
local keys = 0
for k, v in pairs({a = 1, b = 2, [3] = 3}) do keys = keys + 1 end
for i, v in ipairs(t) do keys = keys + 1 end
local first = next({x = 1})
local packed = {select(2, "a", "b", "c")}
local a, b = unpack({1, 2, 3})
result = #t + removed + #joined + keys + #first + #packed + a + b + select("#", 1, nil, 3)
)lua",
     false},

    {"math", R"lua(
local x = math.floor(3.7) + math.ceil(-3.7) + math.abs(-2) + math.max(1, 9, 4) + math.min(2, -8)
local y = math.sqrt(16) + math.fmod(7, 3) + math.pow(2, 10) + math.exp(0) + math.log(1)
local z = math.huge > 1e308 and 1 or 0
local w = math.modf(5.25) + math.sin(0) + math.cos(0) + math.pi - math.pi
local i = 0
for k = 10, 1, -0.5 do i = i + 1 end
result = x + y + z + w + i + 7 % 3 + 2 ^ 0.5 + tonumber("0x10") + tonumber("12", 8) + (tonumber("nope") or 0)
)lua",
     false},

    {"closures and coroutines", R"lua(
local function counter()
  local c = 0
  return function(step) c = c + (step or 1) return c end
end
local inc = counter()
inc() inc(5)
local function sum(...)
  local total = 0
  for i = 1, select("#", ...) do total = total + (select(i, ...)) end
  return total, ...
end
local co = coroutine.create(function(a, b)
  local c = coroutine.yield(a + b)
  local d = coroutine.yield(c * 2)
  return d + 1
end)
local _, r1 = coroutine.resume(co, 1, 2)
local _, r2 = coroutine.resume(co, 10)
local _, r3 = coroutine.resume(co, 100)
local dead = coroutine.resume(co)
local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(kaLuaTestNode{_count = i}) end end)
local node = gen()
result = inc(0) + sum(1, 2, 3) + r1 + r2 + r3 + (dead and 1 or 0) + node._count + #coroutine.status(co)
)lua",
     false},

    {"metatables", R"lua(
local V = {}
V.__index = V
V.__add = function(a, b) return setmetatable({x = a.x + b.x}, V) end
V.__eq = function(a, b) return a.x == b.x end
V.__lt = function(a, b) return a.x < b.x end
V.__call = function(self, k) return self.x * k end
V.__concat = function(a, b) return "V" end
V.__unm = function(a) return setmetatable({x = -a.x}, V) end
function V.new(x) return setmetatable({x = x}, V) end
local a, b = V.new(1), V.new(2)
local c = a + b
local text = a .. b
local proxy = setmetatable({}, {__index = function(t, k) return k .. "!" end,
  __newindex = function(t, k, v) rawset(t, k, v * 2) end})
proxy.y = 4
local node = kaLuaTestNode()
local mt = getmetatable(node)
result = c.x + (a == b and 1 or 0) + (a < b and 1 or 0) + c(3) + #text + (-a).x + #proxy.x + proxy.y +
  (rawget(proxy, "z") or 0) + (mt and 1 or 0) + (rawequal(a, a) and 1 or 0)
)lua",
     false},

    {"collection", R"lua(
local keep = {}
for i = 1, 200 do
  local n = kaLuaTestNode{_count = i}
  local v = Vec2(i, -i)
  local a = kaDoubleArray(i % 7 + 1)
  if i % 10 == 0 then keep[#keep + 1] = {n, v, a} end
end
collectgarbage("collect")
local before = collectgarbage("count")
keep = nil
collectgarbage()
local weak = setmetatable({}, {__mode = "v"})
weak[1] = kaLuaTestNode()
weak[2] = Vec2(1, 1)
collectgarbage()
result = before - collectgarbage("count") + (weak[1] and 1 or 0)
)lua",
     false},

    {"loops", R"lua(
local total = 0
for i = 1, 100 do
  if i % 2 == 0 then total = total + i elseif i % 3 == 0 then total = total - i else total = total + 1 end
  if total > 1000 then break end
end
local j = 0
while j < 50 do j = j + 3 end
repeat j = j - 7 until j < 0
local s = ""
for k = 1, 10 do s = s .. k end
do
  local shadow = 5
  total = total + shadow
end
result = total + j + #s
)lua",
     false},

    {"loaded chunks", R"lua(
local f = loadstring("return 1 + 2")
local g, message = loadstring("return = 1")
local h = loadstring("local a, b = ... return a * b")
local ok, err = pcall(loadstring("error('inside')"))
local built = loadstring("return kaLuaTestNode{_count = " .. 5 .. "}")()
local env = setfenv(loadstring("x = 1 return x"), {})
result = f() + (g and 1 or 0) + #message + h(6, 7) + built._count + env() + (ok and 1 or 0)
)lua",
     false},

    {"mixed objects", R"lua(
local shapes = {}
for i = 1, 12 do
  shapes[i] = {vec = Vec2(i % 5, i % 3), node = kaLuaTestNode{_count = i, _label = "s" .. i}}
end
table.sort(shapes, function(a, b) return a.vec:length() < b.vec:length() end)
local byLabel = {}
for _, s in ipairs(shapes) do byLabel[s.node._label] = s end
local sum = Vec2:zero()
for _, s in ipairs(shapes) do sum = sum + s.vec end
local arrays = {kaFloatArray(3), kaIntArray(3)}
for i = 0, 2 do arrays[1][i] = sum.x / (i + 1) arrays[2][i] = sum.y * i end
shapes[1].node._link = shapes[2].node
result = sum:length() + arrays[1][2] + arrays[2][2] + byLabel.s3.node._count + shapes[1].node._link._count
)lua",
     false},

    {"global functions", R"lua(
local a = twice(21)
gvalue = 5
gvalue = gvalue + twice(gvalue)
local missing = kaLuaTestLoose
local n = kaLuaTestNode{_count = gvalue}
result = a + gvalue + n:getCount() + (missing and 1 or 0)
)lua",
     true},
};

// The fields are listed without the leading underscore that the seed scripts write, for example
// "count" for _count. A name swapped in from here can therefore differ from what the bound class
// declares. Several names appear in no seed, such as "WidgetPeer", "kaMemoryPool", "copy",
// "notequals", "blob", "Kind" and "Mode". The comment groups only order the list; nothing in this
// file reads the grouping.
const std::vector<const char*> kBindingNames = {
    // classes and types
    "kaLuaTestNode", "kaLuaTestLeaf", "kaLuaTestTwig", "kaLuaTestShade", "kaLuaTestLoose", "kaNamedObject", "Vec2",
    "Vec2b", "Base", "Derived", "Deeper", "Deepest", "Picker", "Single", "Widget", "WidgetPeer", "kaCharArray",
    "kaUnsignedCharArray", "kaShortArray", "kaUnsignedShortArray", "kaIntArray", "kaUnsignedIntArray", "kaLongArray",
    "kaUnsignedLongArray", "kaBoolArray", "kaFloatArray", "kaDoubleArray", "kaMemoryPool", "kaObject",
    // fields
    "count", "c", "uc", "s", "us", "ui", "l", "ul", "weight", "d", "flag", "mode", "label", "link", "samples", "blob",
    "shade", "size", "x", "y", "name", "peer", "base",
    // methods and operators
    "add", "getCount", "pick", "setLink", "create", "draw", "sumTwo", "length", "zero", "bump", "equals", "gp", "pm",
    "foo", "bar", "baz", "make", "pickMode", "poke", "copy", "notequals",
    // enumeration values
    "KIND_X", "MODE_A", "MODE_B", "Kind", "Mode",
    // the binding's globals and the global functions' class
    "new", "cast", "getClassTags", "twice", "gvalue",
    // library functions the seeds do not all use
    "tostring", "tonumber", "pcall", "error", "select", "type", "setmetatable", "getmetatable", "rawget", "rawset",
    "collectgarbage", "unpack", "ipairs", "pairs", "next", "string", "table", "math", "coroutine", "format", "rep",
    "gsub", "find", "sub", "byte", "char", "insert", "remove", "sort", "concat", "huge", "floor", "yield", "wrap",
    "resume", "loadstring", "_G", "self"};

} // namespace

// Returns the single namespace-scope vector, so every caller sees the same 22 seeds in the order
// written above. All the text pointers are string literals with static storage, so they stay valid
// for the whole program.
const std::vector<ScriptSeed>& scriptSeeds()
{
    return kSeeds;
}

// Returns the shared name list by reference, like scriptSeeds. Its pointers are literals, so
// callers may keep them without copying.
const std::vector<const char*>& bindingNames()
{
    return kBindingNames;
}

} // namespace ScriptFuzz
} // namespace Vesk
