#pragma once

#include <QString>

class QObject;

// The image-file dialog of "gk_global_action_open_images" and
// "gk_global_button_open_images".
constexpr char GK_EXE_IMAGES_CAPTION[] = "Select one or more files to open";
constexpr char GK_EXE_IMAGES_FILTER[] = "Images (*.png *.xpm *.jpg *.bmp)";

// Runs the image-file dialog over the sender's window, starting in the
// sender's "gk_prop_string_dir_path" (defaultFolder when it has none), and
// stores the chosen files in the sender's "gk_prop_stringlist_slected_files"
// for the plug-in to read; a sender that went away during the dialog is left
// alone.
void OpenImageFiles(QObject* sender, const QString& defaultFolder);
