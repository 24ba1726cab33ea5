-- The demo's frames: two seconds (48 frames at 24 a second) of a slow camera move across the scene
-- with a focus pull from the near box to the far end. The demo calls frame(i, t) before it draws
-- frame i, t = i / 24 seconds, and draws what the shot then holds.
shot = kaDemoShot()

local function mix(a, b, u)
    return a + (b - a) * u
end

-- Starts and ends gently.
local function ease(u)
    u = math.max(0, math.min(1, u))
    return u * u * (3 - 2 * u)
end

function frame(i, t)
    local u = ease(t / 2)
    shot._cameraX = mix(-1.8, 1.6, u)
    shot._cameraY = mix(1.3, 1.9, u)
    shot._cameraZ = mix(6.5, 5.2, u)
    shot._targetX = mix(-0.9, 0.8, u)
    shot._targetY = mix(0.7, 1.1, u)
    shot._targetZ = mix(0.0, -6.0, u)
    -- Focus: from the near box (about 4.5 m) to the far box (about 18 m).
    shot._focusDistance = mix(4.5, 18.0, u)
    shot._fNumber = 2.0
    -- A warm sun, and a cool lamp that slowly brightens.
    shot._sunRed, shot._sunGreen, shot._sunBlue = 1.0, 0.9, 0.75
    shot._lampRed, shot._lampGreen, shot._lampBlue = mix(0.3, 0.6, u), mix(0.45, 0.8, u), mix(0.8, 1.4, u)
    -- The scene is high dynamic range: the panel and the lamp's bulb shine at 8 and 16 times white. The
    -- exposure brings the frame to a normal brightness, the film-like tone map chosen by the post effects
    -- rolls the highlights off, and what is brighter than 1.5 after the exposure glares: a cross-screen
    -- star (four streaks) with its bloom.
    shot._exposure = 1.6
    shot._toneMap = -1
    shot._glareShape = 6
    shot._glareStrength = 3.0
    shot._glareThreshold = 1.5
    shot._vignette = 0.35
    -- Saturation and hue over time.
    shot._saturation = mix(1.0, 1.25, u)
    shot._hue = mix(0, 10, u)
    shot._depthOfFieldOn = true
    shot._glareOn = true
    shot._vignetteOn = true
    shot._colorMatrixOn = true
end
