/*
 * GLSL source text for the painter's programs, cut into pieces that join into whole shaders. A
 * vertex shader takes the position piece and one of the two vertex mains; a fragment shader takes
 * fragmentMain and one piece that defines calculatePixel. Fragment pieces that read v_TexCoord
 * need the vertex main that writes it. The line pair is complete without any other piece.
 */
#pragma once

#include <string_view>

// Sources of the painter's built-in programs. Each piece that calls a function
// of another piece declares it first, so a program is a plain concatenation.
namespace Shaders {

// Put before every source: fragment shaders of ES 2 drivers without high
// precision fall back to medium instead of failing to compile.
inline constexpr std::string_view precisionPrologue = "#ifndef GL_FRAGMENT_PRECISION_HIGH\n"
                                                      "#define highp mediump\n"
                                                      "#endif\n"
                                                      "precision highp float;\n";

// The third component of 1 lets the 3x3 matrices carry translations; the transform acts first,
// then the projection.
inline constexpr std::string_view vertexPositionPiece = R"(
attribute highp vec2 a_Vertex;
uniform highp mat3 u_TransformMatrix;
uniform highp mat3 u_ProjectionMatrix;
highp vec4 calculatePosition() {
    return vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
}
)";

inline constexpr std::string_view vertexMainWithTexCoords = R"(
attribute highp vec2 a_TexCoord;
uniform highp mat3 u_TextureMatrix;
varying highp vec2 v_TexCoord;
highp vec4 calculatePosition();
void main() {
    gl_Position = calculatePosition();
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord, 1.0)).xy;
}
)";

inline constexpr std::string_view vertexMainWithoutTexCoords = R"(
highp vec4 calculatePosition();
void main() {
    gl_Position = calculatePosition();
}
)";

// Opacity scales alpha alone and leaves red, green and blue as calculatePixel returned them, which
// suits blending by source alpha, not premultiplied colour.
inline constexpr std::string_view fragmentMain = R"(
uniform lowp float u_Opacity;
lowp vec4 calculatePixel();
void main() {
    gl_FragColor = calculatePixel();
    gl_FragColor.a *= u_Opacity;
}
)";

inline constexpr std::string_view fragmentTexturedPiece = R"(
varying mediump vec2 v_TexCoord;
uniform lowp vec4 u_Color;
uniform sampler2D u_Tex0;
lowp vec4 calculatePixel() {
    return texture2D(u_Tex0, v_TexCoord) * u_Color;
}
)";

inline constexpr std::string_view fragmentSolidColorPiece = R"(
uniform lowp vec4 u_Color;
lowp vec4 calculatePixel() {
    return u_Color;
}
)";

// Paints a silhouette: where the texture's alpha exceeds 0.01 the pixel becomes u_Color, alpha
// included, so soft edges turn hard.
inline constexpr std::string_view fragmentReplaceColorPiece = R"(
uniform vec4 u_Color;
varying vec2 v_TexCoord;
uniform sampler2D u_Tex0;
lowp vec4 calculatePixel() {
    if (texture2D(u_Tex0, v_TexCoord).a > 0.01)
        return u_Color;
    return vec4(0.0, 0.0, 0.0, 0.0);
}
)";

inline constexpr std::string_view lineVertexShader = R"(
attribute vec2 a_Vertex;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
void main() {
    gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0)).xy, 1.0, 1.0);
}
)";

// There is no u_Opacity here, so a line's transparency comes from the alpha of u_Color.
inline constexpr std::string_view lineFragmentShader = R"(
uniform vec4 u_Color;
void main() {
    gl_FragColor = u_Color;
}
)";

} // namespace Shaders
