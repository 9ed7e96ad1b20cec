//# allFunctionsCalledOnLoad
// The footer: where this page came from, and what answered it there, as
// found by the last requests (not what the page was meant to be served by).
"use strict";

function codeText(text) {
  const code = document.createElement("code");
  code.textContent = text;
  return code;
}

function showServedBy() {
  const keeperAt = codeText(location.origin);
  $("page-source").replaceChildren(...(!SERVED_BY_HTTP
    ? ["This page was opened from disk: no keeper serves it, so no history is shown."]
    : keeperAnswers
      ? ["This page and the kept history come from dosebridge-keeper at ", keeperAt, "."]
      : ["This page came from ", keeperAt, ", where dosebridge-keeper is not answering now."]));
  const serviceAt = codeText(SERVICE);
  const service = {
    asking: ["Asking the dosebridge service at ", serviceAt, "…"],
    answering: ["The dosimeter's log comes from the dosebridge service at ", serviceAt, "."],
    "no-device": ["The dosebridge service at ", serviceAt, " answers, but no dosimeter does."],
    silent: ["The dosebridge service at ", serviceAt, " is not answering."],
  }[serviceState];
  $("service-source").replaceChildren(...service);
}

showServedBy();
