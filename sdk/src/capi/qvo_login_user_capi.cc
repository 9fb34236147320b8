// Login-user record.
#include <memory>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_login_user.h"
#include "qvo_api.h"

extern "C" {

qvo_login_user_t qvo_createLoginUser(const char* userName) {
  return qvocapi::newHandle<qvo_login_user_t>(std::make_shared<QvoLoginUser>(qvocapi::text(userName)));
}

void qvo_freeLoginUser(qvo_login_user_t loginUser) { qvocapi::freeHandle<QvoLoginUser>(loginUser); }

}  // extern "C"
