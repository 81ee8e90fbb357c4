// The screen read aloud: the lines that the program writes, as the web
// platform reads them off the screen, kept in a live region (role="log")
// that screen readers speak as it grows. The rest of a line (a try's answer
// after its digits) is added to the line it ends, as a text of its own, so
// that only it is spoken. The region keeps the last lines only.
export const reading = (() => {
  const kKept = 200;
  let region = null;

  function attach(element) { region = element; }

  // Adds a line, or the rest of the last one when continues.
  function say(text, continues) {
    if (region === null) return;
    const last = region.lastElementChild;
    if (continues && last !== null) {
      last.append(text);
      return;
    }
    const line = document.createElement('p');
    line.textContent = text;
    region.append(line);
    while (region.childElementCount > kKept) region.firstElementChild.remove();
  }

  return {
    attach,
    say,
    // The region's lines, for the tests.
    lines: () => (region === null ? [] : Array.from(region.children, (line) => line.textContent)),
  };
})();
