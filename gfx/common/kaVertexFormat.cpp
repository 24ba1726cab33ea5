/*
 * Packs a vertex layout into one flag word, `_flags`, which holds presence bits plus small count
 * fields for texture coordinates, blend weights, blend indices and point-sprite coordinates, each
 * at its own shift and mask. Every count setter checks that the value fits its field. On failure
 * it reports an internal error and leaves the word as it was. The `|` and `&` operators combine
 * two formats bitwise and then rewrite each count field as the larger or smaller of the two
 * counts. `kaVertexComponent` pairs a component kind with an index and checks it against a
 * format's presence bits or counts.
 */
#include <kaGfx/kaVertexFormat.h>

#include <basken/kaReport.h>

#include <algorithm>

namespace Vesk {
namespace Gfx {

namespace {

// Source name handed to the internal-error reports of the count setters.
const char* const kFormatSource = "kaVertexArray.kao";

} // namespace

// A count is checked before it is stored: one that does not fit its 4 bits would otherwise run
// into the neighbouring field.
void kaVertexFormat::setBlendWeightCount(unsigned char blendWeightCountParam)
{
    // Shifting the mask back to bit 0 gives the field's largest value, and masking drops any
    // higher bits, so a value that changes under the mask does not fit; with a 3-bit field, for
    // instance, 9 masks to 1 and is rejected.
    if (blendWeightCountParam != (blendWeightCountParam & (BLEND_WEIGHT_MASK >> BLEND_WEIGHT_SHIFT))) {
        kaReportInternalError(kFormatSource, __LINE__,
                              "blendWeightCountParam == (blendWeightCountParam & (BLEND_WEIGHT_MASK >> "
                              "BLEND_WEIGHT_SHIFT))");
        // On rejection the flag word keeps its previous count.
        return;
    }
    // The old field is cleared before the new count is ORed in, so no other bit of the word
    // changes.
    _flags = (_flags & ~BLEND_WEIGHT_MASK) | (static_cast<unsigned int>(blendWeightCountParam) << BLEND_WEIGHT_SHIFT);
}

void kaVertexFormat::setBlendIndexCount(unsigned char blendMatricesCountParam)
{
    if (blendMatricesCountParam != (blendMatricesCountParam & (BLEND_INDEX_MASK >> BLEND_INDEX_SHIFT))) {
        kaReportInternalError(kFormatSource, __LINE__,
                              "blendMatricesCountParam == (blendMatricesCountParam & (BLEND_INDEX_MASK >> "
                              "BLEND_INDEX_SHIFT))");
        return;
    }
    _flags = (_flags & ~BLEND_INDEX_MASK) | (static_cast<unsigned int>(blendMatricesCountParam) << BLEND_INDEX_SHIFT);
}

void kaVertexFormat::setTextureCoordCount(unsigned char textureCoordCountParam)
{
    if (textureCoordCountParam != (textureCoordCountParam & (TEXTURE_COORD_MASK >> TEXTURE_COORD_SHIFT))) {
        kaReportInternalError(kFormatSource, __LINE__,
                              "textureCoordCountParam == (textureCoordCountParam & (TEXTURE_COORD_MASK >> "
                              "TEXTURE_COORD_SHIFT))");
        return;
    }
    _flags =
        (_flags & ~TEXTURE_COORD_MASK) | (static_cast<unsigned int>(textureCoordCountParam) << TEXTURE_COORD_SHIFT);
}

// Zero clears the field directly; any other value must be 1 or 2.
void kaVertexFormat::setPointSpriteCoordCount(unsigned char coordCount)
{
    if (coordCount == 0) {
        _flags &= ~POINT_SPRITE_COORD_MASK;
        return;
    }
    if (!(coordCount > 0 && coordCount < 3)) {
        // A count of 3 or more is reported and the stored count stays unchanged.
        kaReportInternalError(kFormatSource, __LINE__, "coordCount>0 && coordCount<3");
        return;
    }
    _flags = (_flags & ~POINT_SPRITE_COORD_MASK) | (static_cast<unsigned int>(coordCount) << POINT_SPRITE_COORD_SHIFT);
}

kaVertexFormat kaVertexFormat::operator|(const kaVertexFormat& other) const
{
    // ORing whole words also ORs the count fields bit by bit (counts 1 and 2 would give 3), so
    // each count is rewritten below from the two getters.
    kaVertexFormat result(_flags | other._flags);
    // The larger of two counts that already fit their field also fits, so these setters pass their
    // checks.
    result.setTextureCoordCount(std::max(getTextureCoordCount(), other.getTextureCoordCount()));
    result.setBlendWeightCount(std::max(getBlendWeightCount(), other.getBlendWeightCount()));
    result.setBlendIndexCount(std::max(getBlendIndexCount(), other.getBlendIndexCount()));
    result.setPointSpriteCoordCount(std::max(getPointSpriteCoordCount(), other.getPointSpriteCoordCount()));
    return result;
}

kaVertexFormat kaVertexFormat::operator&(const kaVertexFormat& other) const
{
    // ANDing the words can shrink a count below both inputs (3 and 4 give 0); taking the smaller
    // count afterwards gives 3 instead.
    kaVertexFormat result(_flags & other._flags);
    result.setTextureCoordCount(std::min(getTextureCoordCount(), other.getTextureCoordCount()));
    result.setBlendWeightCount(std::min(getBlendWeightCount(), other.getBlendWeightCount()));
    result.setBlendIndexCount(std::min(getBlendIndexCount(), other.getBlendIndexCount()));
    result.setPointSpriteCoordCount(std::min(getPointSpriteCoordCount(), other.getPointSpriteCoordCount()));
    return result;
}

void kaVertexComponent::setType(KA_GFX_VERTEX_COMPONENT type, unsigned int index)
{
    // Type and index are stored before the check, so an index of 2147483647 or more is reported
    // but still kept.
    _type = static_cast<unsigned int>(type);
    _index = index;
    if (index >= 2147483647u) kaReportError("index must be less than %d (it is %u).", 2147483647, index);
}

bool kaVertexComponent::isCompatible(kaVertexFormat format) const
{
    // Single components (position, normal, colour, binormal, tangent, sprite radian) only need
    // their presence bit, and the index is ignored. Indexed kinds need an index below the format's
    // count: texture coordinate index 1 passes with 2 sets and fails with 1.
    switch (_type) {
    case KA_GFX_POSITION:
        return format.hasPositions();
    case KA_GFX_NORMAL:
        return format.hasNormals();
    case KA_GFX_COLOR:
        return format.hasVertexColors();
    case KA_GFX_BINORMAL:
        return format.hasBinormals();
    case KA_GFX_TANGENT:
        return format.hasTangents();
    case KA_GFX_POINT_SPRITE_RADIAN:
        return format.hasSpriteRadians();
    case KA_GFX_TEXTURE_COORD:
        return _index < format.getTextureCoordCount();
    case KA_GFX_BLEND_WEIGHT:
        return _index < format.getBlendWeightCount();
    case KA_GFX_BLEND_INDEX:
        return _index < format.getBlendIndexCount();
    case KA_GFX_POINT_SPRITE_SIZE:
        return _index < format.getPointSpriteCoordCount();
    default:
        // An unknown component type is reported and treated as incompatible.
        kaReportInternalError(".\\common/kaVertexFormat", __LINE__, "0 && \"undefined type\"");
        return false;
    }
}

} // namespace Gfx
} // namespace Vesk
