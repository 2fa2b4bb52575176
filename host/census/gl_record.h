// The census's record mode: one text line per draw the plug-in makes inside plugMain, holding
// what decides its pixels and nothing a driver chooses (no object names):
//
//   <primitive> first=<n> count=<n> width=<line width bits> | <uniform>=<value bits> ... |
//   a<attribute>=<the bytes of its vertices, in hex> ...
//
// Uniforms are the values set in the current program (glUniform1i/1f/2f/3f/4f, glUniform4fv
// with count 1) named by the names the plug-in looked their locations up with. Vertices are
// read from a copy of each array buffer kept from glBufferData, glBufferSubData and
// glMapBufferRange..glUnmapBuffer, through the vertex array's attribute pointers; a buffer
// written through a persistent mapping (never unmapped) is not seen.
#pragma once

#include <string>

namespace ffhost::census {

// Installs the hooks; call before the plug-in loads its entry points. False when the census
// cannot hook every function it needs.
bool StartRecording();
// Lines are added only while capturing and inside plugMain.
void CaptureDraws(bool capture);
const std::string& RecordedDraws();
void ClearRecordedDraws();

}  // namespace ffhost::census
