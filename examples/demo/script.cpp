// The demo's script: the reflected class kaDemoShot and the Lua state that runs demo.lua.
#include "script.h"

#include <kaLua/kaLua40.h>
#include <kaLua/kaLuaGlue.h>

#include <ppfx/PfxPostEffectTypes.h>

#include <basken/kaMetaField.h>
#include <basken/kaMetaObject.h>
#include <basken/kaReflection.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

using namespace Vesk;
using namespace Vesk::Lua;

namespace Demo {

kaDemoShot::kaDemoShot()
    : _cameraX(0.0f), _cameraY(1.6f), _cameraZ(6.0f), _targetX(0.0f), _targetY(0.8f), _targetZ(-4.0f), _sunRed(1.0f),
      _sunGreen(0.92f), _sunBlue(0.8f), _lampRed(0.5f), _lampGreen(0.7f), _lampBlue(1.2f), _focusDistance(6.0f),
      _fNumber(2.8f), _exposure(1.0f), _toneMap(-1), _glareShape(1), _glareStrength(1.0f), _glareThreshold(0.8f),
      _vignette(0.0f), _saturation(1.0f), _hue(0.0f), _depthOfFieldOn(true), _glareOn(true), _vignetteOn(false),
      _colorMatrixOn(false)
{}

KA_REFLECT_CLASS(kaCoreReflection, kaDemoShot, KA_CONCRETE)
{
    KA_FIELD(cameraX);
    KA_FIELD(cameraY);
    KA_FIELD(cameraZ);
    KA_FIELD(targetX);
    KA_FIELD(targetY);
    KA_FIELD(targetZ);
    KA_FIELD(sunRed);
    KA_FIELD(sunGreen);
    KA_FIELD(sunBlue);
    KA_FIELD(lampRed);
    KA_FIELD(lampGreen);
    KA_FIELD(lampBlue);
    KA_FIELD(focusDistance);
    KA_FIELD(fNumber);
    KA_FIELD(exposure);
    KA_FIELD(toneMap);
    KA_FIELD(glareShape);
    KA_FIELD(glareStrength);
    KA_FIELD(glareThreshold);
    KA_FIELD(vignette);
    KA_FIELD(saturation);
    KA_FIELD(hue);
    KA_FIELD(depthOfFieldOn);
    KA_FIELD(glareOn);
    KA_FIELD(vignetteOn);
    KA_FIELD(colorMatrixOn);
}

void registerDemoClasses()
{
    kaDemoShot::arkRegister();
}

namespace {

// The script being watched (one runs at a time in the demo): where the interpreter's error handler puts
// its message, and whose clock and reports the hooks keep.
DemoScript* gWatched = nullptr;
std::string* gErrorText = nullptr;

// The interpreter hands the message of a syntax or run-time error to _ERRORMESSAGE: kept to be printed.
int errorMessage(lua_State* L)
{
    if (gErrorText) *gErrorText = lua_isstring(L, 1) ? lua_tostring(L, 1) : "(no message)";
    return 0;
}

long long ticksNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

long long ticksPerSecond()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// The clock is read every so many lines: cheap enough for the demo's own script, often enough for a
// loop to be stopped within a small part of a second.
constexpr int kLinesPerClockRead = 1000;

// The shot's enumerations and the numbers the demo's post effects take for them: the tone maps of the
// high-dynamic-range pipeline the demo configures (-1 lets the effects choose), and the glare presets
// (the demo gives no glare shape of its own, so not PFXGS_USERDEFINED).
struct EnumerationField {
    const char* name;
    int lowest;
    int highest;
};
const EnumerationField kEnumerationFields[] = {
    {"_toneMap", PPFX::PFXTM_AUTO, PPFX::PFXTM_LOGLUM},
    {"_glareShape", PPFX::PFXGS_DISABLE, PPFX::PFXGS_NUM - 1},
};

std::string luaValueName(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        return "nil";
    case LUA_TNUMBER: {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", lua_tonumber(L, index));
        return text;
    }
    case LUA_TSTRING:
        return "a string";
    case LUA_TTABLE:
        return "a table";
    case LUA_TFUNCTION:
        return "a function";
    default:
        return "a userdata";
    }
}

// What is wrong with setting the shot's field named by the key at keyIndex to the value at valueIndex: a
// value the field cannot hold ("_focusDistance wants a number, not a string") or an enumeration outside
// the numbers the post effects take. Empty when nothing is, and for a key that names none of the shot's
// fields (the binding reports that one).
std::string shotFieldProblem(lua_State* L, int keyIndex, int valueIndex)
{
    if (lua_type(L, keyIndex) != LUA_TSTRING) return "";
    const char* name = lua_tostring(L, keyIndex);
    const kaMetaField* field = kaDemoShot::_Meta->getMetaField(name);
    if (!field) return "";
    const bool number = lua_type(L, valueIndex) == LUA_TNUMBER;
    for (const EnumerationField& enumeration : kEnumerationFields) {
        if (std::strcmp(name, enumeration.name) != 0) continue;
        const double value = number ? lua_tonumber(L, valueIndex) : 0.0;
        if (number && value == std::floor(value) && value >= enumeration.lowest && value <= enumeration.highest)
            return "";
        return std::string(name) + " wants a whole number from " + std::to_string(enumeration.lowest) + " to " +
            std::to_string(enumeration.highest) + ", not " + luaValueName(L, valueIndex);
    }
    // Numbers, and Lua's true and false, which reach native code as numbers.
    if (number) return "";
    const char* wanted = field->getValueKind() == kaValueKind::Bool ? "true or false" : "a number";
    return std::string(name) + " wants " + wanted + ", not " + luaValueName(L, valueIndex);
}

// The "settable" tag method of the reflected objects the binding has no glue of, kaDemoShot among them:
// (object, key, new value, the binding's method). A value the shot must not take is reported as the
// binding reports a field it does not find, and dropped; any other setting goes on to the binding.
int checkedSettable(lua_State* L)
{
    const bool shot = lua_type(L, 1) == LUA_TUSERDATA &&
        kaDemoShot::dynamicCast(static_cast<kaObject*>(lua_touserdata(L, 1))) != nullptr;
    const std::string problem = shot ? shotFieldProblem(L, 2, 3) : "";
    if (!problem.empty()) {
        kaLuaState::reportError("%s", problem.c_str());
        return 0;
    }
    lua_pushvalue(L, 4);
    for (int i = 1; i <= 3; ++i) lua_pushvalue(L, i);
    lua_rawcall(L, 3, 0);
    return 0;
}

// The constructor of those classes' values: (class value[, field table], the binding's constructor). The
// fields of a shot's table are checked as a setting of each would be, then the binding makes the object.
int checkedConstructor(lua_State* L)
{
    const int top = lua_gettop(L);
    if (top >= 3 && lua_touserdata(L, 1) == kaDemoShot::_Meta && lua_type(L, 2) == LUA_TTABLE) {
        lua_pushnil(L);
        while (lua_next(L, 2)) {
            const std::string problem = shotFieldProblem(L, -2, -1);
            lua_settop(L, -2);
            if (!problem.empty()) kaLuaState::reportError("%s", problem.c_str());
        }
    }
    lua_pushvalue(L, top);
    for (int i = 1; i < top; ++i) lua_pushvalue(L, i);
    lua_rawcall(L, top - 1, 1);
    return 1;
}

// Puts the function in front of the tag method of (tag, event), which it gets as its last argument.
void wrapTagMethod(lua_State* L, int tag, const char* event, lua_CFunction function)
{
    lua_gettagmethod(L, tag, event);
    lua_pushcclosure(L, function, 1);
    lua_settagmethod(L, tag, event);
}

} // namespace

DemoScript::DemoScript() : _deadline(0), _linesSinceClock(0) {}

DemoScript::~DemoScript()
{
    close();
}

void DemoScript::close()
{
    _shot = nullptr;
    _state = nullptr;
    if (gWatched == this) gWatched = nullptr;
    if (gErrorText == &_error) gErrorText = nullptr;
}

std::string DemoScript::where(lua_State* L) const
{
    // The innermost function with a line: the script's, not the binding's native one that reported.
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (lua_getinfo(L, "l", &ar) && ar.currentline > 0) return _path + ":" + std::to_string(ar.currentline) + ": ";
    }
    return _path + ": ";
}

void DemoScript::lineHook(lua_State* L, lua_Debug*)
{
    DemoScript* self = gWatched;
    if (!self || ++self->_linesSinceClock < kLinesPerClockRead) return;
    self->_linesSinceClock = 0;
    if (ticksNow() < self->_deadline) return;
    char limit[32];
    std::snprintf(limit, sizeof(limit), "%g", kScriptSeconds);
    const std::string message =
        self->where(L) + self->_running + " did not end within " + limit + " seconds (a loop that never ends?)";
    lua_error(L, message.c_str());
}

void DemoScript::bindingReport(const char* message, void* userData)
{
    DemoScript* self = static_cast<DemoScript*>(userData);
    // The first one: later ones are often its consequences.
    if (self->_reported.empty() && self->_state)
        self->_reported = self->where(self->_state->getLuaState()) + (message ? message : "(no message)");
}

bool DemoScript::watched(const std::string& what, const std::function<int(lua_State*)>& call)
{
    lua_State* L = _state->getLuaState();
    _error.clear();
    _reported.clear();
    _running = what;
    _linesSinceClock = 0;
    _deadline = ticksNow() + static_cast<long long>(kScriptSeconds * static_cast<double>(ticksPerSecond()));
    gWatched = this;
    gErrorText = &_error;
    void* previousData = nullptr;
    const kaLuaState::ErrorHandler previous = kaLuaState::getErrorHandler(&previousData);
    kaLuaState::setErrorHandler(&bindingReport, this);
    lua_setlinehook(L, &lineHook);
    const int status = call(L);
    lua_setlinehook(L, nullptr);
    kaLuaState::setErrorHandler(previous, previousData);
    gWatched = nullptr;
    gErrorText = nullptr;
    lua_settop(L, 0);
    // The binding's report comes first: an error after it is often its consequence.
    if (!_reported.empty()) _error = _reported;
    else if (status != 0 && _error.empty()) _error = _path + ": " + what + " failed";
    return _error.empty();
}

bool DemoScript::load(const char* path)
{
    close();
    _error.clear();
    _path = path;
    std::error_code ec;
    std::ifstream file;
    if (std::filesystem::is_regular_file(std::filesystem::u8path(_path), ec))
        file.open(std::filesystem::u8path(_path), std::ios::binary);
    const std::string chunk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
        _error = "cannot read the script \"" + _path + "\"";
        return false;
    }

    _state.adopt(kaLuaState::instantiateFromPoolTracked(nullptr, 0x10000, nullptr, "demo script", __FILE__, __LINE__));
    lua_State* L = _state ? _state->getLuaState() : nullptr;
    if (!L) {
        _error = "cannot open a script state";
        return false;
    }
    lua_register(L, "_ERRORMESSAGE", &errorMessage);
    // The shot's fields are checked as the script sets them, where the line that sets them is known. The
    // binding has no glue of kaDemoShot: its objects carry the tag of such objects, its class value that of
    // meta objects.
    wrapTagMethod(L, kaLuaGlue::_UnknownObjTag, "settable", &checkedSettable);
    wrapTagMethod(L, kaLuaGlue::_MetaTag, "function", &checkedConstructor);
    // Run as a buffer named "@path", so that the interpreter's messages start with "path:line:" as ours do.
    const std::string name = "@" + _path;
    if (!watched("the script", [&](lua_State* S) { return lua_dobuffer(S, chunk.data(), chunk.size(), name.c_str()); }))
        return false;
    lua_getglobal(L, "shot");
    int tag = 0;
    void* pointer = kalua_touserdatatag(L, -1, &tag);
    kaDemoShot* shot =
        pointer && kaLuaGlue::isObjectTag(tag) ? kaDemoShot::dynamicCast(static_cast<kaObject*>(pointer)) : nullptr;
    lua_settop(L, 0);
    if (!shot) {
        _error = _path + ": the script must make its shot: shot = kaDemoShot()";
        return false;
    }
    _shot = shot;
    lua_getglobal(L, "frame");
    const bool hasFrame = lua_isfunction(L, -1);
    lua_settop(L, 0);
    if (!hasFrame) {
        _error = _path + ": the script must define frame(i, t)";
        return false;
    }
    return true;
}

bool DemoScript::runFrame(int frame)
{
    if (!_state || !_shot) return false;
    char what[64];
    std::snprintf(what, sizeof(what), "frame(%d, %g)", frame, frame * kFrameStep);
    return watched(what, [&](lua_State* L) {
        lua_getglobal(L, "frame");
        lua_pushnumber(L, frame);
        lua_pushnumber(L, frame * kFrameStep);
        return lua_call(L, 2, 0);
    });
}

} // namespace Demo
