// Text flow reconstruction of the page's output lines.
#pragma once

void reconstruct_text_flow();
