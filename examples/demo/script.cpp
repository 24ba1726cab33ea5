// The demo's script: the reflected class kaDemoShot and the Lua state that runs demo.lua.
#include "script.h"

#include <kaLua/kaLua40.h>
#include <kaLua/kaLuaGlue.h>

#include <basken/kaMetaField.h>
#include <basken/kaReflection.h>

#include <cstdio>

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

// Where the error handler puts the message of the script running (one runs at a time in the demo).
std::string* gErrorText = nullptr;

// The interpreter hands the message of a syntax or run-time error to _ERRORMESSAGE: kept to be printed.
int errorMessage(lua_State* L)
{
    if (gErrorText) *gErrorText = lua_isstring(L, 1) ? lua_tostring(L, 1) : "(no message)";
    return 0;
}

} // namespace

DemoScript::DemoScript() {}

DemoScript::~DemoScript()
{
    close();
}

void DemoScript::close()
{
    _shot = nullptr;
    _state = nullptr;
    if (gErrorText == &_error) gErrorText = nullptr;
}

bool DemoScript::load(const char* path)
{
    close();
    _error.clear();
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        _error = std::string("cannot read the script \"") + path + "\"";
        return false;
    }
    std::fclose(file);

    _state.adopt(kaLuaState::instantiateFromPoolTracked(nullptr, 0x10000, nullptr, "demo script", __FILE__, __LINE__));
    lua_State* L = _state ? _state->getLuaState() : nullptr;
    if (!L) {
        _error = "cannot open a script state";
        return false;
    }
    lua_register(L, "_ERRORMESSAGE", &errorMessage);
    gErrorText = &_error;
    const int status = lua_dofile(L, path);
    lua_settop(L, 0);
    if (status != 0) {
        if (_error.empty()) _error = std::string("the script \"") + path + "\" failed";
        gErrorText = nullptr;
        return false;
    }
    lua_getglobal(L, "shot");
    int tag = 0;
    void* pointer = kalua_touserdatatag(L, -1, &tag);
    kaDemoShot* shot =
        pointer && kaLuaGlue::isObjectTag(tag) ? kaDemoShot::dynamicCast(static_cast<kaObject*>(pointer)) : nullptr;
    lua_settop(L, 0);
    if (!shot) {
        _error = "the script must make its shot: shot = kaDemoShot()";
        return false;
    }
    _shot = shot;
    lua_getglobal(L, "frame");
    const bool hasFrame = lua_isfunction(L, -1);
    lua_settop(L, 0);
    if (!hasFrame) {
        _error = "the script must define frame(i, t)";
        return false;
    }
    return true;
}

bool DemoScript::runFrame(int frame)
{
    lua_State* L = _state ? _state->getLuaState() : nullptr;
    if (!L || !_shot) return false;
    gErrorText = &_error;
    lua_getglobal(L, "frame");
    lua_pushnumber(L, frame);
    lua_pushnumber(L, frame * kFrameStep);
    const int status = lua_call(L, 2, 0);
    lua_settop(L, 0);
    if (status != 0 && _error.empty()) _error = "frame(i, t) failed";
    return status == 0;
}

} // namespace Demo
