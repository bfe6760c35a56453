// The OpenGL entry points the renderer calls, looked up by name once a
// context is current and kept in one process-wide table.
//
// Every GL call in gl/ is written with its usual name (glBindTexture); the
// names below map onto the table, so no GL library is linked and no
// prototype of a system header is used. The required lists must all be
// present for the renderer to start; the optional ones may stay null and
// their users test them.
#pragma once

#include <GL/glcorearb.h>

// Required entry points beyond OpenGL 1.1.
#define GL_API_REQUIRED(X) \
  X(PFNGLCREATESHADERPROC, glCreateShader) \
  X(PFNGLSHADERSOURCEPROC, glShaderSource) \
  X(PFNGLCOMPILESHADERPROC, glCompileShader) \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv) \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog) \
  X(PFNGLDELETESHADERPROC, glDeleteShader) \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram) \
  X(PFNGLATTACHSHADERPROC, glAttachShader) \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram) \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv) \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog) \
  X(PFNGLUSEPROGRAMPROC, glUseProgram) \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation) \
  X(PFNGLUNIFORM1IPROC, glUniform1i) \
  X(PFNGLUNIFORM1FPROC, glUniform1f) \
  X(PFNGLUNIFORM2IPROC, glUniform2i) \
  X(PFNGLUNIFORM4IPROC, glUniform4i) \
  X(PFNGLUNIFORM2FPROC, glUniform2f) \
  X(PFNGLUNIFORM4FPROC, glUniform4f) \
  X(PFNGLUNIFORM3FPROC, glUniform3f) \
  X(PFNGLUNIFORM4FVPROC, glUniform4fv) \
  X(PFNGLBLENDCOLORPROC, glBlendColor) \
  X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate) \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate) \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays) \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray) \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture) \
  X(PFNGLGENBUFFERSPROC, glGenBuffers) \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers) \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays) \
  X(PFNGLBINDBUFFERPROC, glBindBuffer) \
  X(PFNGLBUFFERDATAPROC, glBufferData) \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer) \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray) \
  X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed) \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers) \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer) \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers) \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) \
  X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer) \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers) \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers) \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer) \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage) \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer) \

// OpenGL 1.1 entry points (the system library's; looked up the same way).
#define GL_API_SYSTEM(X) \
  X(PFNGLGETSTRINGPROC, glGetString) \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv) \
  X(PFNGLGETERRORPROC, glGetError) \
  X(PFNGLENABLEPROC, glEnable) \
  X(PFNGLDISABLEPROC, glDisable) \
  X(PFNGLVIEWPORTPROC, glViewport) \
  X(PFNGLSCISSORPROC, glScissor) \
  X(PFNGLCLEARPROC, glClear) \
  X(PFNGLCLEARCOLORPROC, glClearColor) \
  X(PFNGLCLEARSTENCILPROC, glClearStencil) \
  X(PFNGLCLEARDEPTHPROC, glClearDepth) \
  X(PFNGLSTENCILFUNCPROC, glStencilFunc) \
  X(PFNGLSTENCILOPPROC, glStencilOp) \
  X(PFNGLSTENCILMASKPROC, glStencilMask) \
  X(PFNGLCOLORMASKPROC, glColorMask) \
  X(PFNGLTEXIMAGE2DPROC, glTexImage2D) \
  X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D) \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri) \
  X(PFNGLBINDTEXTUREPROC, glBindTexture) \
  X(PFNGLGENTEXTURESPROC, glGenTextures) \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures) \
  X(PFNGLREADPIXELSPROC, glReadPixels) \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei) \
  X(PFNGLFINISHPROC, glFinish) \
  X(PFNGLFLUSHPROC, glFlush) \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays) \
  X(PFNGLLINEWIDTHPROC, glLineWidth) \
  X(PFNGLDEPTHMASKPROC, glDepthMask) \
  X(PFNGLDEPTHFUNCPROC, glDepthFunc) \
  X(PFNGLISENABLEDPROC, glIsEnabled) \
  X(PFNGLCOPYTEXSUBIMAGE2DPROC, glCopyTexSubImage2D) \
  X(PFNGLGETTEXLEVELPARAMETERIVPROC, glGetTexLevelParameteriv) \
  X(PFNGLGETTEXPARAMETERIVPROC, glGetTexParameteriv) \
  X(PFNGLGETBOOLEANVPROC, glGetBooleanv) \
  X(PFNGLREADBUFFERPROC, glReadBuffer) \

// Optional entry points (sync objects, timer queries, buffer mapping).
#define GL_API_OPTIONAL(X) \
  X(PFNGLGENQUERIESPROC, glGenQueries) \
  X(PFNGLDELETEQUERIESPROC, glDeleteQueries) \
  X(PFNGLBEGINQUERYPROC, glBeginQuery) \
  X(PFNGLENDQUERYPROC, glEndQuery) \
  X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v) \
  X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv) \
  X(PFNGLQUERYCOUNTERPROC, glQueryCounter) \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram) \
  X(PFNGLMAPBUFFERPROC, glMapBuffer) \
  X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer) \
  X(PFNGLFENCESYNCPROC, glFenceSync) \
  X(PFNGLWAITSYNCPROC, glWaitSync) \
  X(PFNGLDELETESYNCPROC, glDeleteSync) \


// One function pointer per listed name. The loader walks the same lists, so a new list entry gets
// its field and its lookup together; only its define below has to be added by hand, because a
// macro cannot create another macro.
struct gl_api_table {
// Turns a list entry into a member: X(PFNGLCLEARPROC, glClear) becomes PFNGLCLEARPROC glClear;
#define GL_API_FIELD(type, name) type name;
  // The lists have to be expanded above the defines below. After them, glClear in a list would
  // already read gl_api.glClear and could not name a member.
  GL_API_REQUIRED(GL_API_FIELD)
  GL_API_SYSTEM(GL_API_FIELD)
  GL_API_OPTIONAL(GL_API_FIELD)
#undef GL_API_FIELD
};
// All pointers are null until gl_api_load has run and again after gl_api_clear; a GL call at such
// a time goes through a null pointer.
extern gl_api_table gl_api;

// Fills the table through `lookup` (the context's procedure lookup). Returns
// null when every required entry point was found, else the first missing
// name; optional entry points that are absent stay null.
const char* gl_api_load(void* (*lookup)(void* user, const char* name), void* user);
// Clears the table (the context is gone).
void gl_api_clear();

#ifndef GL_API_NO_NAMES
// These are object-like macros, so they replace the bare name as well as calls, which lets code
// test a pointer by its usual name. Writing gl_api.glCreateShader by hand under them expands twice
// and does not compile. A header that declares GL prototypes has to be included before this one,
// or its declarations are rewritten too.
#define glCreateShader gl_api.glCreateShader
#define glShaderSource gl_api.glShaderSource
#define glCompileShader gl_api.glCompileShader
// A failed compile raises no GL error; it shows only in the GL_COMPILE_STATUS read through this
// call.
#define glGetShaderiv gl_api.glGetShaderiv
#define glGetShaderInfoLog gl_api.glGetShaderInfoLog
#define glDeleteShader gl_api.glDeleteShader
#define glCreateProgram gl_api.glCreateProgram
#define glAttachShader gl_api.glAttachShader
#define glLinkProgram gl_api.glLinkProgram
// Linking likewise reports failure only through GL_LINK_STATUS.
#define glGetProgramiv gl_api.glGetProgramiv
#define glGetProgramInfoLog gl_api.glGetProgramInfoLog
#define glUseProgram gl_api.glUseProgram
// Gives -1 for a uniform the linker dropped as unused, and the glUniform calls silently ignore
// that location.
#define glGetUniformLocation gl_api.glGetUniformLocation
// The glUniform calls write to the program in use, so glUseProgram has to come first.
#define glUniform1i gl_api.glUniform1i
#define glUniform1f gl_api.glUniform1f
#define glUniform2i gl_api.glUniform2i
#define glUniform4i gl_api.glUniform4i
#define glUniform2f gl_api.glUniform2f
#define glUniform4f gl_api.glUniform4f
#define glUniform3f gl_api.glUniform3f
// The count is in four-float vectors, not floats: three motion rows for one view are a count of 3.
#define glUniform4fv gl_api.glUniform4fv
#define glBlendColor gl_api.glBlendColor
#define glBlendFuncSeparate gl_api.glBlendFuncSeparate
#define glBlendEquationSeparate gl_api.glBlendEquationSeparate
#define glGenVertexArrays gl_api.glGenVertexArrays
// A core profile context draws nothing without a bound vertex array, even when the shader reads no
// attributes.
#define glBindVertexArray gl_api.glBindVertexArray
// Selects the unit that later glBindTexture calls act on, so a changed unit should be put back
// before other code binds textures.
#define glActiveTexture gl_api.glActiveTexture
#define glGenBuffers gl_api.glGenBuffers
#define glDeleteBuffers gl_api.glDeleteBuffers
#define glDeleteVertexArrays gl_api.glDeleteVertexArrays
#define glBindBuffer gl_api.glBindBuffer
#define glBufferData gl_api.glBufferData
// Records the buffer bound to GL_ARRAY_BUFFER at the time of the call in the current vertex array,
// so the buffer is bound first. Stride and offset are in bytes: five floats are 20.
#define glVertexAttribPointer gl_api.glVertexAttribPointer
#define glEnableVertexAttribArray gl_api.glEnableVertexAttribArray
// Takes effect only at the next link, so it belongs between attaching the shaders and
// glLinkProgram.
#define glBindFragDataLocationIndexed gl_api.glBindFragDataLocationIndexed
#define glGenFramebuffers gl_api.glGenFramebuffers
// GL_FRAMEBUFFER sets both the read and the draw binding; a blit between two targets needs them
// set separately.
#define glBindFramebuffer gl_api.glBindFramebuffer
#define glDeleteFramebuffers gl_api.glDeleteFramebuffers
#define glFramebufferTexture2D gl_api.glFramebufferTexture2D
#define glCheckFramebufferStatus gl_api.glCheckFramebufferStatus
// The scissor test clips what a blit writes, so it has to be off for a full copy.
#define glBlitFramebuffer gl_api.glBlitFramebuffer
#define glGenRenderbuffers gl_api.glGenRenderbuffers
#define glDeleteRenderbuffers gl_api.glDeleteRenderbuffers
#define glBindRenderbuffer gl_api.glBindRenderbuffer
#define glRenderbufferStorage gl_api.glRenderbufferStorage
#define glFramebufferRenderbuffer gl_api.glFramebufferRenderbuffer
// The OpenGL 1.1 names start here. On Windows wglGetProcAddress does not supply them, so the
// lookup given to gl_api_load must also search the system library; they count as required.
#define glGetString gl_api.glGetString
#define glGetIntegerv gl_api.glGetIntegerv
// Reading an error clears it, so a check can pick up one left by much earlier calls unless those
// were drained.
#define glGetError gl_api.glGetError
#define glEnable gl_api.glEnable
#define glDisable gl_api.glDisable
#define glViewport gl_api.glViewport
#define glScissor gl_api.glScissor
// Obeys the scissor test and the colour, depth and stencil masks; with depth writes off, the depth
// buffer keeps its old contents.
#define glClear gl_api.glClear
#define glClearColor gl_api.glClearColor
#define glClearStencil gl_api.glClearStencil
#define glClearDepth gl_api.glClearDepth
#define glStencilFunc gl_api.glStencilFunc
#define glStencilOp gl_api.glStencilOp
#define glStencilMask gl_api.glStencilMask
#define glColorMask gl_api.glColorMask
// A null data pointer allocates the storage and leaves its contents undefined, as a render target
// needs until its first clear.
#define glTexImage2D gl_api.glTexImage2D
#define glTexSubImage2D gl_api.glTexSubImage2D
#define glTexParameteri gl_api.glTexParameteri
#define glBindTexture gl_api.glBindTexture
#define glGenTextures gl_api.glGenTextures
#define glDeleteTextures gl_api.glDeleteTextures
#define glReadPixels gl_api.glReadPixels
// Rows are aligned to 4 bytes by default, so tightly packed rows of other sizes need the alignment
// set before an upload or a read.
#define glPixelStorei gl_api.glPixelStorei
// Blocks until the GPU has finished, whereas glFlush only submits the queued commands.
#define glFinish gl_api.glFinish
#define glFlush gl_api.glFlush
#define glDrawArrays gl_api.glDrawArrays
#define glLineWidth gl_api.glLineWidth
#define glDepthMask gl_api.glDepthMask
#define glDepthFunc gl_api.glDepthFunc
#define glIsEnabled gl_api.glIsEnabled
#define glCopyTexSubImage2D gl_api.glCopyTexSubImage2D
#define glGetTexLevelParameteriv gl_api.glGetTexLevelParameteriv
#define glGetTexParameteriv gl_api.glGetTexParameteriv
#define glGetBooleanv gl_api.glGetBooleanv
#define glReadBuffer gl_api.glReadBuffer
// From here on the names are optional and may be null. gl_api_load does not report their absence,
// so each use needs its own test.
#define glGenQueries gl_api.glGenQueries
#define glDeleteQueries gl_api.glDeleteQueries
#define glBeginQuery gl_api.glBeginQuery
#define glEndQuery gl_api.glEndQuery
// Asking for a result that is not ready stalls the caller; query GL_QUERY_RESULT_AVAILABLE first
// to avoid the wait.
#define glGetQueryObjectui64v gl_api.glGetQueryObjectui64v
#define glGetQueryObjectiv gl_api.glGetQueryObjectiv
#define glQueryCounter gl_api.glQueryCounter
// Optional although creating programs is required, so clean-up code has to test it as well.
#define glDeleteProgram gl_api.glDeleteProgram
#define glMapBuffer gl_api.glMapBuffer
// Can return GL_FALSE when the buffer's contents were lost while mapped; the data then has to be
// written again.
#define glUnmapBuffer gl_api.glUnmapBuffer
// A fence that another context waits for must be flushed by the context that made it, or the wait
// may never end.
#define glFenceSync gl_api.glFenceSync
// Makes the GPU wait, not the calling thread.
#define glWaitSync gl_api.glWaitSync
#define glDeleteSync gl_api.glDeleteSync
#endif
