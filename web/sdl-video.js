// Emscripten's SDL_Init always succeeds; a page without a canvas would only
// break later, as a script error inside SDL_SetVideoMode. A page without a
// canvas is a machine without a display: SDL 1.2 reports that from SDL_Init,
// with SDL 1.2's words, and so does this one.
(typeof addToLibrary != 'undefined' ? addToLibrary : (lib) => mergeInto(LibraryManager.library, lib))({
  $fvSdlInit: LibraryManager.library.SDL_Init,
  SDL_Init__deps: ['$fvSdlInit'].concat(LibraryManager.library.SDL_Init__deps || [],
                                         LibraryManager.library.SDL_GetError__deps || []),
  SDL_Init: function(flags) {
    var canvas = Module['canvas'];
    if ((flags & 0x20 /* SDL_INIT_VIDEO */) && !(canvas && canvas.getContext)) {
      var text = 'No available video device';
      SDL.errorMessage = typeof stringToNewUTF8 != 'undefined' ? stringToNewUTF8(text) : allocateUTF8(text);
      return -1;
    }
    return fvSdlInit(flags);
  },
});
