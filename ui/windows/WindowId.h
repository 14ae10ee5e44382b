#pragma once

// The auxiliary windows, each a single instance that the main window and the menus open by id;
// opening one that is open brings it to the front.
enum class WindowId { Glossary, Models, About };
