// The fixed audience comments, CP932 bytes, by id 1 to 83 (row 0 is unused: a
// lane with id 0 is free). Each row is 125 bytes with its terminating NUL.
#pragma once

constexpr int kCommentCount = 83;
constexpr int kCommentRowSize = 125;

extern const char CommentTable[kCommentCount + 1][kCommentRowSize];

// The text of an id from 1 to 83; nullptr for any other id.
const char* commentText(int id);
