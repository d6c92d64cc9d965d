// Checking passwords (see authenticate.h).
#include "web/lab/helper/authenticate.h"

#include <security/pam_appl.h>
#include <sys/stat.h>
#include <string.h>

#include <cstdlib>

#include "web/lab/password_file.h"

namespace qv::lab {

namespace {

// PAM asks; the one thing it may have from us is the password.
int converse(int n, const pam_message** messages, pam_response** responses, void* data) {
  if (n <= 0 || n > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  // PAM releases the replies with free, hence calloc and strdup; the zeroed entries also serve as
  // empty answers to messages that ask nothing.
  auto* replies = static_cast<pam_response*>(calloc(static_cast<size_t>(n), sizeof(pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  const auto* password = static_cast<const std::string*>(data);
  for (int i = 0; i < n; ++i) {
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) {
      replies[i].resp = strdup(password->c_str());
      if (replies[i].resp == nullptr) {
        // On an error PAM does not take the array over, so the copies made so far are freed here.
        for (int j = 0; j < i; ++j) free(replies[j].resp);
        free(replies);
        return PAM_BUF_ERR;
      }
    } else if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
      // Nothing but the password is known here (no second factor on the page).
      for (int j = 0; j < i; ++j) free(replies[j].resp);
      free(replies);
      return PAM_CONV_ERR;
    }
  }
  *responses = replies;
  return PAM_SUCCESS;
}

}  // namespace

bool pam_password_ok(const std::string& service, const std::string& name, const std::string& password) {
  // PAM's data pointer is not const, but converse only reads the password through it; the string
  // has to live until pam_end.
  pam_conv conv{converse, const_cast<std::string*>(&password)};
  pam_handle_t* pam = nullptr;
  if (pam_start(service.c_str(), name.c_str(), &conv, &pam) != PAM_SUCCESS) return false;
  pam_set_item(pam, PAM_RUSER, "qv5-web");
  // In microseconds, so two seconds.
  pam_fail_delay(pam, 2000000);
  int r = pam_authenticate(pam, PAM_DISALLOW_NULL_AUTHTOK | PAM_SILENT);
  // A right password is not enough: the account step can still refuse, for instance an expired
  // account.
  if (r == PAM_SUCCESS) r = pam_acct_mgmt(pam, PAM_DISALLOW_NULL_AUTHTOK | PAM_SILENT);
  pam_end(pam, r);
  return r == PAM_SUCCESS;
}

std::optional<std::string> file_password_hash(const std::string& path, const std::string& name) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  std::string error;
  const std::optional<PasswordEntries> entries = read_password_file(path, error);
  if (!entries) return std::nullopt;
  auto it = entries->find(name);
  // An unknown name gives "", distinct from the nullopt of a file that cannot be read.
  return it == entries->end() ? std::string() : it->second;
}

}  // namespace qv::lab
