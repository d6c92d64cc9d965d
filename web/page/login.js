// The lab's login page: the name and password go to the server, which sets
// the session's cookie; then the workbench's page takes this one's place.
'use strict';

(function () {
  const form = document.getElementById('login');
  const said = document.getElementById('said');
  const button = form.querySelector('button');
  const params = new URLSearchParams(location.search);
  function say(text) {
    said.textContent = text;
    said.hidden = !text;
  }
  if (params.has('ended')) say('Your workbench has ended. Log in to start it again.');
  if (params.has('out')) say('You have logged out.');
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    button.disabled = true;
    say('Checking…');
    try {
      const r = await fetch('login', {
        method: 'POST', credentials: 'same-origin',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: new URLSearchParams(new FormData(form)).toString(),
      });
      if (r.ok) {
        location.replace(location.pathname);
        return;
      }
      say((await r.text()).trim() || `The server said ${r.status}.`);
      form.password.value = '';
      form.password.focus();
    } catch (err) {
      say('The server cannot be reached.');
    } finally {
      button.disabled = false;
    }
  });
})();
