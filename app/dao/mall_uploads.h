// The accessor of `mall_uploads` (files uploaded by a shop) and its one instance. The generated part is
// app/dao/internal/mall_uploads.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_uploads.h"

namespace dao {

class MallUploadsDao : public internal::MallUploadsDao {};

extern MallUploadsDao MallUploads;

}  // namespace dao
