// The page's side of a suspended run: Asyncify puts the program's stack
// aside, and the page's onSuspend gets the reason and the function that
// resumes it.
mergeInto(LibraryManager.library, {
  page_suspend__deps: ['$Asyncify'],
  page_suspend: function (state) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['onSuspend'](state, wakeUp);
    });
  },
});
