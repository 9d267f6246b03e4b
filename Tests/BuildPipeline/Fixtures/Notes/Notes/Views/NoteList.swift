import SwiftUI

struct NoteList: View {
    var body: some View {
        Text("No notes yet")
            .onAppear { print("list shown") }
    }
}
