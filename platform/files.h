// The platform's files, all in one include: the durable writer, its temporary
// files, the standard streams and the writer's test seam.
#pragma once

#include "platform/durable_writer.h"
#include "platform/standard_streams.h"
#include "platform/temp_files.h"
#include "platform/writer_seam.h"
