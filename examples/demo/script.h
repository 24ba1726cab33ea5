#ifndef VESK_DEMO_SCRIPT_H
#define VESK_DEMO_SCRIPT_H

// The script that drives the demo's frames.
//
// kaDemoShot: the demo's own reflected class, everything a frame is made of: the camera's position
// and target, the colours of the two lights, the lens (focus distance, f-number), the exposure, the
// glare shape, the vignette, the colour-matrix amounts and the effect switches. It is an engine class
// like any other, so the scripting binding exposes it to scripts with its fields ("_cameraX", ...).
//
// DemoScript runs a script that creates the shot as the global "shot" (shot = kaDemoShot()) and
// defines frame(i, t); runFrame calls frame with the frame's number and its time, i / 24 seconds (a
// fixed step, never the wall clock, so two runs give the same frames). A script that fails leaves its
// message in getError, with the file and line where that is known: a syntax or run-time error, no shot
// or no frame function, a field set on the shot that does not exist (the binding reports it and drops the
// value, so the frame would silently differ from what the script says), a value of the wrong type for a
// field or an enumeration outside the numbers the demo's post effects take (checked as the field is set,
// in front of the binding, and named with what the field wants), and a load or a frame that runs longer
// than kScriptSeconds (a line hook watches the clock).

#include <kaLua/kaLua40.h>
#include <kaLua/kaLuaState.h>

#include <basken/kaMetaFieldFwd.h>
#include <basken/kaNamedObject.h>
#include <basken/kaSmartPointer.h>

#include <functional>
#include <string>

namespace Demo {

class kaDemoShot : public Vesk::kaNamedObject {
    KA_DECLARE_CLASS(kaDemoShot, Vesk::kaNamedObject)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, cameraX)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, cameraY)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, cameraZ)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, targetX)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, targetY)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, targetZ)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, sunRed)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, sunGreen)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, sunBlue)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, lampRed)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, lampGreen)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, lampBlue)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, focusDistance)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, fNumber)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, exposure)
    KA_DECLARE_FIELD(Vesk::kaIntMetaField, toneMap)
    KA_DECLARE_FIELD(Vesk::kaIntMetaField, glareShape)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, glareStrength)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, glareThreshold)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, vignette)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, saturation)
    KA_DECLARE_FIELD(Vesk::kaFloatMetaField, hue)
    KA_DECLARE_FIELD(Vesk::kaBoolMetaField, depthOfFieldOn)
    KA_DECLARE_FIELD(Vesk::kaBoolMetaField, glareOn)
    KA_DECLARE_FIELD(Vesk::kaBoolMetaField, vignetteOn)
    KA_DECLARE_FIELD(Vesk::kaBoolMetaField, colorMatrixOn)

public:
    kaDemoShot();

    // Camera (metres; the target is the point looked at).
    float _cameraX, _cameraY, _cameraZ;
    float _targetX, _targetY, _targetZ;
    // Light colours (may exceed 1: brighter than white).
    float _sunRed, _sunGreen, _sunBlue;
    float _lampRed, _lampGreen, _lampBlue;
    // Lens: focus distance (metres) and aperture as an f-number.
    float _focusDistance;
    float _fNumber;
    // Exposure of the tone map (1: as drawn) and its function (a tone-map number of the post effects,
    // -1 chosen by them; 0 linear: the scene as drawn, times the exposure).
    float _exposure;
    int _toneMap;
    // Glare: shape (a glare-shape number of the post effects, 0 none), strength and the brightness
    // above which the scene glares.
    int _glareShape;
    float _glareStrength;
    float _glareThreshold;
    // Vignette strength (0 none, 1 full).
    float _vignette;
    // Colour matrix: saturation (1 unchanged) and hue rotation (degrees).
    float _saturation;
    float _hue;
    // Effect switches.
    bool _depthOfFieldOn;
    bool _glareOn;
    bool _vignetteOn;
    bool _colorMatrixOn;
};

// Registers kaDemoShot with the engine core (once per process, before scripts run).
void registerDemoClasses();

class DemoScript {
public:
    // Seconds from one frame to the next.
    static constexpr double kFrameStep = 1.0 / 24.0;
    // How long the script's load, or one call of frame(i, t), may run (wall clock).
    static constexpr double kScriptSeconds = 2.0;

    DemoScript();
    ~DemoScript();

    // Runs the script file: it must create the global "shot" (a kaDemoShot) and define frame(i, t).
    bool load(const char* path);
    // Calls frame(i, i / 24) of the script; the shot holds the frame's values afterwards.
    bool runFrame(int frame);
    // The shot the script made (null before a successful load).
    const kaDemoShot* getShot() const { return _shot; }
    // Why the last load or frame failed.
    const std::string& getError() const { return _error; }
    // Closes the script's state (also done by the destructor).
    void close();

private:
    // Makes the call (a run of the script's code: what says which) with the watch on: the time limit,
    // and the binding's reports taken as the script's errors. False with the error set.
    bool watched(const std::string& what, const std::function<int(lua_State*)>& call);
    static void lineHook(lua_State* L, Vesk::Lua::lua_Debug* ar);
    static void bindingReport(const char* message, void* userData);
    // "path:line: " of the innermost script function running, or "path: " when none is.
    std::string where(lua_State* L) const;

    Vesk::kaSmartPointer<Vesk::Lua::kaLuaState> _state;
    Vesk::kaSmartPointer<kaDemoShot> _shot;
    std::string _path;
    std::string _error;
    // The run being watched: its description ("frame(3, 0.125)"), its deadline (performance-counter
    // ticks), the lines since the clock was last read, and the first problem the binding reported.
    std::string _running;
    long long _deadline;
    int _linesSinceClock;
    std::string _reported;
};

} // namespace Demo

#endif
